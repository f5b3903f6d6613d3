#!/usr/bin/env python3
"""Changes one offset, code or text in core/ or editor/ at a time, rebuilds
the core and editor tests and runs them: each change must make at least one
test fail. Every file is put back as it was after each change, also when the
run is interrupted.

Usage: scripts/mutation-check.py [--keep-static-asserts] [word ...]
  word ...               run only the changes whose name contains one of them
  --keep-static-asserts  leave the layout's static_asserts in place; by
                         default they are dropped for the run, so that the
                         tests, not the compiler, have to notice

Not part of scripts/test.sh: it takes one build per change. Builds in
build/mutation (no sanitizers, no windows).
"""
import pathlib
import re
import subprocess
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
BUILD = ROOT / "build" / "mutation"
LAYOUT = "core/save_layout.h"
SCANNER = "core/save_scanner.cpp"
CATALOGUE = "editor/catalogue.cpp"

# (name, file, pattern, replacement): the pattern must match exactly once.
MUTATIONS = [
    ("magic C 0x43 -> 0x63", LAYOUT, r"\{0x53, 0x43\}", "{0x53, 0x63}"),
    ("signature offset 4 -> 5", LAYOUT, r"kTitleSignatureOffset = 4;", "kTitleSignatureOffset = 5;"),
    ("signature last byte 0x51 -> 0x52", LAYOUT, r"0x82, 0x51\}", "0x82, 0x52}"),
    ("character offset 25 -> 26", LAYOUT, r"kCharacterOffset = 25;", "kCharacterOffset = 26;"),
    ("Claire code 0x4E -> 0x4F", LAYOUT, r"kCharacterClaire = 0x4E;", "kCharacterClaire = 0x4F;"),
    ("Hunk code 0x6E -> 0x6F", LAYOUT, r"kCharacterHunk = 0x6E;", "kCharacterHunk = 0x6F;"),
    ("Tofu code 0xC6 -> 0xC7", LAYOUT, r"kCharacterTofu = 0xC6;", "kCharacterTofu = 0xC7;"),
    ("mark offset 31 -> 32", LAYOUT, r"kMarkOffset = 31;", "kMarkOffset = 32;"),
    ("no-mark code 0x70 -> 0x71", LAYOUT, r"kMarkNoneA = 0x70;", "kMarkNoneA = 0x71;"),
    ("no-mark code 0x40 -> 0x41", LAYOUT, r"kMarkNoneB = 0x40;", "kMarkNoneB = 0x41;"),
    ("scenario offset 55 -> 56", LAYOUT, r"kScenarioOffset = 55;", "kScenarioOffset = 56;"),
    ("scenario 1st code 0x94 -> 0x95", LAYOUT, r"kScenarioFirst = 0x94;", "kScenarioFirst = 0x95;"),
    ("scenario 2nd code 0x84 -> 0x85", LAYOUT, r"kScenarioSecond = 0x84;",
     "kScenarioSecond = 0x85;"),
    ("costume offset 522 -> 523", LAYOUT, r"kCostumeOffset = 522;", "kCostumeOffset = 523;"),
    ("save count offset 544 -> 545", LAYOUT, r"kSaveCountOffset = 544;", "kSaveCountOffset = 545;"),
    ("entry stride 4 -> 5", LAYOUT, r"kEntryStride = 4;", "kEntryStride = 5;"),
    ("entry quantity byte 1 -> 2", LAYOUT, r"kEntryQuantity = 1;", "kEntryQuantity = 2;"),
    ("held rows base 1432 -> 1436", LAYOUT, r"kHeldRowsOffset = 1432;", "kHeldRowsOffset = 1436;"),
    ("held row count 10 -> 9", LAYOUT, r"kHeldRowCount = 10;", "kHeldRowCount = 9;"),
    ("top row 1472 -> 1468", LAYOUT, r"kTopRowOffset = 1472;", "kTopRowOffset = 1468;"),
    ("box base 1476 -> 1480", LAYOUT, r"kBoxSlotsOffset = 1476;", "kBoxSlotsOffset = 1480;"),
    ("box slot count 64 -> 63", LAYOUT, r"kBoxSlotCount = 64;", "kBoxSlotCount = 63;"),
    ("editor span one longer", LAYOUT, r"kBoxSlotCount - 1\) \+ 1;", "kBoxSlotCount - 1) + 2;"),
    ("largest start 2^31-1 -> 2^31-2", LAYOUT, r"kLargestStart = 2147483647;",
     "kLargestStart = 2147483646;"),
    ("name クレア", SCANNER, r'return "クレア";', 'return "クレヤ";'),
    ("name ハンク", SCANNER, r'return "ハンク";', 'return "ハング";'),
    ("name とうふ姿", SCANNER, r'return "とうふ姿";', 'return "とうふ";'),
    ("name レオン", SCANNER, r'return "レオン";', 'return "レオソ";'),
    ("mark 裏", SCANNER, r'"裏"', '"表"'),
    ("scenario シナリオ１ｓｔ", SCANNER, r'"シナリオ１ｓｔ"', '"シナリオ1ｓｔ"'),
    ("scenario シナリオ２ｎｄ", SCANNER, r'"シナリオ２ｎｄ"', '"シナリオ２ｎｄ "'),
    ("scenario 第４の生存者", SCANNER, r'"第４の生存者"', '"第4の生存者"'),
    ("label separator /", SCANNER, r': "裏"\) \+ "/"', ': "裏") + "-"'),
    ("count zero below 10 -> below 9", SCANNER, r"count < 10", "count < 9"),
    ("fourth survivor without Tofu", SCANNER,
     r"character == layout::kCharacterHunk \|\| character == layout::kCharacterTofu",
     "character == layout::kCharacterHunk"),
    ("only one no-mark code", SCANNER,
     r"mark == layout::kMarkNoneA \|\| mark == layout::kMarkNoneB", "mark == layout::kMarkNoneA"),
    ("record fit off by one", SCANNER, r"image.size\(\) - start < layout::kEditorSpan",
     "image.size() - start <= layout::kEditorSpan"),
    ("item 37 without its blank", CATALOGUE, r'"薬品AC-W24 "', '"薬品AC-W24"'),
    ("item 55 spelling", CATALOGUE, r'"ジャガーストーン"', '"ジャガーストン"'),
    ("item 79 odd spelling corrected", CATALOGUE, r'"ワクチンカードリッジ"',
     '"ワクチンカートリッジ"'),
    ("item 2 full-width brackets", CATALOGUE, r'"ハンドガン\(H&K VP70\)"',
     '"ハンドガン（H&K VP70）"'),
    ("item 87 differs from 49", CATALOGUE, r'"写真",(\s+// 87)', r'"寫真",\1'),
    ("item 99 spelling", CATALOGUE, r'"ホームのカギ"', '"ホームの鍵"'),
    ("costume 1 without brackets", CATALOGUE, r'"クレア\(前半\)"', '"クレア前半"'),
    ("costume 13 spelling", CATALOGUE, r'"とうふ姿"', '"豆腐姿"'),
    ("costume 15 spelling", CATALOGUE, r'"シェリー"', '"シェリ"'),
    ("unknown item spelling", "editor/catalogue.h", r'"\[unkown item\]"', '"[unknown item]"'),
    ("invalid data message", "editor/editor_state.h", r'"不正なデータなので終了します"',
     '"不正なデータのため終了します"'),
    ("invalid value message", "editor/editor_state.h", r'"不正な値があったため処理を中止します"',
     '"不正な値があったので処理を中止します"'),
    ("quantity clamp 255 -> 256", "editor/editor_state.cpp", r"\*number > 255", "*number > 256"),
    ("costume bound 16 -> 17", "editor/editor_state.cpp", r"next.costume >= costumeCount",
     "next.costume > costumeCount"),
]


def run(args, **kw):
    return subprocess.run(args, cwd=ROOT, capture_output=True, text=True, **kw)


def build():
    return run(["cmake", "--build", str(BUILD), "-j2", "--target", "tests"])


def failing_tests():
    """Names of the failing tests, or None when every test passes."""
    result = run([str(BUILD / "tests" / "tests")], timeout=600)
    if result.returncode == 0:
        return None
    names = sorted(set(re.findall(r"^\[  FAILED  \] (\S+\.\S+?)(?:,| \(|$)", result.stdout,
                                  re.M)))
    return names or ["(tests ended with status %d)" % result.returncode]


def first_error(output):
    for line in output.splitlines():
        if "error" in line:
            return line.strip()[:160]
    return "build failed"


def main(argv):
    keep_asserts = "--keep-static-asserts" in argv
    words = [a for a in argv if not a.startswith("--")]
    chosen = [m for m in MUTATIONS if not words or any(w in m[0] for w in words)]

    configure = run(["cmake", "-S", ".", "-B", str(BUILD), "-G", "Ninja",
                     "-DROKAN_BUILD_UI=OFF", "-DROKAN_BUILD_BENCH=OFF",
                     "-DROKAN_BUILD_TESTS=ON", "-DROKAN_SANITIZE=OFF"])
    if configure.returncode != 0:
        sys.exit(configure.stdout + configure.stderr)
    if build().returncode != 0 or failing_tests() is not None:
        sys.exit("the unchanged tree does not build or does not pass; fix that first")

    survivors = []
    for name, rel, pattern, replacement in chosen:
        path = ROOT / rel
        original = path.read_text(encoding="utf-8")
        changed, count = re.subn(pattern, replacement, original)
        if count != 1:
            print(f"{name}: pattern matches {count} times in {rel}, skipped")
            survivors.append(name)
            continue
        if rel == LAYOUT and not keep_asserts:
            changed = re.sub(r"^static_assert\(.*\);\n", "", changed, flags=re.M)
        try:
            path.write_text(changed, encoding="utf-8")
            built = build()
            if built.returncode != 0:
                print(f"{name}: caught by the build: {first_error(built.stdout)}")
                continue
            failed = failing_tests()
        finally:
            path.write_text(original, encoding="utf-8")
        if failed is None:
            print(f"{name}: NOT CAUGHT")
            survivors.append(name)
        else:
            print(f"{name}: caught by {', '.join(failed)}", flush=True)

    build()  # leave the build dir matching the tree again
    print(f"{len(chosen) - len(survivors)} of {len(chosen)} changes caught")
    return 1 if survivors else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
