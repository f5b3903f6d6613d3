// Every text of both windows is drawn whole on the desktops users have: the
// default font of either locale, desktop fonts set through qt6ct, GTK's dark
// Adwaita through Qt's gtk3 platform theme, fractional scales and Xft.dpi.
// Each setting runs in a child process of its own on a private X server of a
// given screen size (a locale, a platform theme and a scale are taken at
// start-up), which builds both windows and measures every text-bearing
// control against the rectangle Qt draws its text in: every name each
// drop-down list holds, every name the box list can show, and checks the
// windows fit the screen with 保存 and キャンセル in reach, and the frames'
// lines on the screen's own pixels.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QPixmap>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOption>
#include <QTest>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "tests/catalogue_names.h"
#include "tests/fixture.h"
#include "tests/ui_support.h"
#include "ui/windows/editor_window.h"
#include "ui/controls/focus_ring.h"
#include "ui/windows/main_window.h"
#include "ui/layout/placement.h"
#include "ui/layout/window_controls.h"

namespace rokan::ui {
namespace {

using test::RecordFields;

// The settings a user's desktop gives the program.
struct Setting {
    const char* name;
    const char* lang;
    const char* theme;  // QT_QPA_PLATFORMTHEME, empty for none
    const char* font;   // the general font qt6ct sets, or nullptr
    const char* gtkTheme;  // GTK_THEME, or nullptr
    const char* scale;     // QT_SCALE_FACTOR
    int dpi;               // Xft.dpi on the X server, 0 for none
    int screenWidth, screenHeight;
    const char* colourScheme = nullptr;  // the colour scheme file qt6ct sets, or nullptr
};

constexpr Setting kSettings[] = {
    {"default font, C.UTF-8", "C.UTF-8", "", nullptr, nullptr, "1", 0, 1280, 800},
    {"default font, ja_JP.UTF-8", "ja_JP.UTF-8", "", nullptr, nullptr, "1", 0, 1280, 800},
    {"IPAGothic 9 pt, ja_JP.UTF-8", "ja_JP.UTF-8", "qt6ct", "IPAGothic,9", nullptr, "1", 0, 1280, 800},
    {"Noto Sans CJK JP 9 pt, ja_JP.UTF-8", "ja_JP.UTF-8", "qt6ct", "Noto Sans CJK JP,9", nullptr, "1", 0,
     1280, 800},
    {"DejaVu Sans 11 pt, C.UTF-8", "C.UTF-8", "qt6ct", "DejaVu Sans,11", nullptr, "1", 0, 1280, 800},
    {"DejaVu Sans 11 pt, ja_JP.UTF-8", "ja_JP.UTF-8", "qt6ct", "DejaVu Sans,11", nullptr, "1", 0, 1280,
     800},
    {"12 pt, ja_JP.UTF-8", "ja_JP.UTF-8", "qt6ct", "Noto Sans CJK JP,12", nullptr, "1", 0, 1280, 800},
    {"16 pt, ja_JP.UTF-8", "ja_JP.UTF-8", "qt6ct", "Noto Sans CJK JP,16", nullptr, "1", 0, 1280, 800},
    {"16 pt, C.UTF-8", "C.UTF-8", "qt6ct", "DejaVu Sans,16", nullptr, "1", 0, 1280, 800},
    {"20 pt, ja_JP.UTF-8", "ja_JP.UTF-8", "qt6ct", "Noto Sans CJK JP,20", nullptr, "1", 0, 1280, 800},
    {"24 pt on 1366x768, ja_JP.UTF-8", "ja_JP.UTF-8", "qt6ct", "IPAGothic,24", nullptr, "1", 0, 1366,
     768},
    {"scale 1.25, ja_JP.UTF-8", "ja_JP.UTF-8", "", nullptr, nullptr, "1.25", 0, 1280, 800},
    {"scale 1.5, ja_JP.UTF-8", "ja_JP.UTF-8", "", nullptr, nullptr, "1.5", 0, 1280, 800},
    {"scale 1.75, ja_JP.UTF-8", "ja_JP.UTF-8", "", nullptr, nullptr, "1.75", 0, 1920, 1080},
    {"scale 2, ja_JP.UTF-8", "ja_JP.UTF-8", "", nullptr, nullptr, "2", 0, 1920, 1080},
    {"scale 1.25, C.UTF-8", "C.UTF-8", "", nullptr, nullptr, "1.25", 0, 1280, 800},
    {"scale 1.5, C.UTF-8", "C.UTF-8", "", nullptr, nullptr, "1.5", 0, 1280, 800},
    {"Xft.dpi 120, ja_JP.UTF-8", "ja_JP.UTF-8", "", nullptr, nullptr, "1", 120, 1280, 800},
    {"Xft.dpi 144, ja_JP.UTF-8", "ja_JP.UTF-8", "", nullptr, nullptr, "1", 144, 1920, 1080},
    {"Adwaita:dark through gtk3, ja_JP.UTF-8", "ja_JP.UTF-8", "gtk3", nullptr, "Adwaita:dark", "1", 0,
     1280, 800},
    // What Qt makes of GTK's high-contrast themes differs between releases;
    // the windows must hold whichever palette it gives.
    {"HighContrast through gtk3, ja_JP.UTF-8", "ja_JP.UTF-8", "gtk3", nullptr, "HighContrast", "1", 0,
     1280, 800},
    {"HighContrastInverse through gtk3, ja_JP.UTF-8", "ja_JP.UTF-8", "gtk3", nullptr,
     "HighContrastInverse", "1", 0, 1280, 800},
    {"qt6ct's darker scheme, ja_JP.UTF-8", "ja_JP.UTF-8", "qt6ct", nullptr, nullptr, "1", 0, 1280, 800,
     "/usr/share/qt6ct/colors/darker.conf"},
};

// Set in the child's environment: it runs the windows and measures.
constexpr char kSettingVariable[] = "ROKAN_TEXT_FIT_SETTING";

// Where a line of text in fm lands when its line box starts at top and its
// advance at left: the ink of the glyphs, not the line box.
QRect inkAt(const QFontMetrics& fm, const QString& text, int left, int top) {
    return fm.tightBoundingRect(text).translated(left, top + fm.ascent());
}

// A line box of fm centred in area as Qt's item text drawing centres it.
QRect centredInk(const QFontMetrics& fm, const QString& text, const QRect& area,
                 Qt::Alignment horizontal) {
    const int width = fm.horizontalAdvance(text);
    const int left = horizontal == Qt::AlignHCenter ? area.x() + (area.width() - width) / 2
                                                    : area.x();
    const int top = area.y() + (area.height() - fm.height()) / 2;
    return inkAt(fm, text, left, top);
}

// The contrast ratio of two colours, by the relative luminance of sRGB.
double contrast(QRgb a, QRgb b) {
    auto lum = [](QRgb c) {
        auto lin = [](int v) {
            const double x = v / 255.0;
            return x <= 0.04045 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * lin(qRed(c)) + 0.7152 * lin(qGreen(c)) + 0.0722 * lin(qBlue(c));
    };
    const double la = lum(a), lb = lum(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

class FitChecker {
public:
    // text in widget's font must lie inside area (widget coordinates), and
    // no sibling standing in front of widget may cover it.
    void inside(QWidget* widget, const QString& what, const QRect& ink, const QRect& area) {
        ++checked;
        const std::string where = widget->objectName().toStdString() + " " + what.toStdString();
        EXPECT_TRUE(area.contains(ink)) << where << ": ink " << rect(ink) << " outside "
                                        << rect(area);
        QWidget* parent = widget->parentWidget();
        const QList<QWidget*> siblings = parent->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
        const QRect inParent = ink.translated(widget->pos());
        for (qsizetype i = siblings.indexOf(widget) + 1; i < siblings.size(); ++i) {
            QWidget* front = siblings[i];
            if (front->isWindow() || front->isHidden()) {
                continue;
            }
            if (qobject_cast<FocusRing*>(front) != nullptr) {
                // The focus ring draws only a band round the control's edge.
                const int band = FocusRing::kWidth;
                EXPECT_TRUE(!front->geometry().intersects(inParent) ||
                            front->geometry().adjusted(band, band, -band, -band).contains(inParent))
                    << where << ": under the focus ring";
                continue;
            }
            EXPECT_FALSE(front->geometry().intersects(inParent))
                << where << ": covered by " << front->objectName().toStdString();
        }
    }

    void label(QLabel* label) {
        const QFontMetrics fm(label->font());
        inside(label, label->text(),
               centredInk(fm, label->text(), label->contentsRect(), Qt::AlignLeft),
               label->contentsRect());
    }

    void button(QPushButton* button) {
        QStyleOptionButton option;
        option.initFrom(button);
        option.text = button->text();
        const QRect contents =
            button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
        const QFontMetrics fm(button->font());
        inside(button, button->text(),
               centredInk(fm, button->text(), contents, Qt::AlignHCenter), contents);
    }

    // A line edit clips its text to its contents less its text margins,
    // starts it 2 pixels in and centres its line box vertically.
    void lineEdit(QLineEdit* edit, const QString& text) {
        QStyleOptionFrame option;
        option.initFrom(edit);
        option.rect = edit->rect();
        option.lineWidth = edit->hasFrame()
                               ? edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, edit)
                               : 0;
        option.midLineWidth = 0;
        option.state |= QStyle::State_Sunken;
        QRect clip = edit->style()->subElementRect(QStyle::SE_LineEditContents, &option, edit);
        clip = clip.marginsRemoved(edit->textMargins());
        const QFontMetrics fm(edit->font());
        const int lineHeight = std::max(fm.boundingRect(text).height(), fm.height());
        const int top = clip.y() + (clip.height() - lineHeight + 1) / 2;
        inside(edit, text, inkAt(fm, text, clip.x() + 2, top), clip);
    }

    // A closed chooser draws its item 1 pixel in from either side of its
    // edit field and cuts what does not fit: every name it holds must fit,
    // its whole advance and its ink, not only the one it shows now.
    void chooser(QComboBox* chooser) {
        QStyleOptionComboBox option;
        option.initFrom(chooser);
        option.editable = false;
        option.frame = chooser->hasFrame();
        const QRect field = chooser->style()
                                ->subControlRect(QStyle::CC_ComboBox, &option,
                                                 QStyle::SC_ComboBoxEditField, chooser)
                                .adjusted(1, 0, -1, 0);
        const QFontMetrics fm(chooser->font());
        EXPECT_GT(chooser->count(), 0) << chooser->objectName().toStdString();
        for (int i = 0; i < chooser->count(); ++i) {
            const QString name = chooser->itemText(i);
            const QRect line = centredInk(fm, name, field, Qt::AlignLeft);
            const QRect advance(field.x(), line.y(), fm.horizontalAdvance(name), line.height());
            inside(chooser, name, line.united(advance), field);
        }
    }

    // The box's name list shows its names left of the quantity list that
    // stands in front of its right part: every name a slot can show must fit
    // there, between the rows' text margins.
    void nameColumn(QListWidget* list, QWidget* front, const QStringList& names) {
        const QFontMetrics fm(list->font());
        const int margin = list->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, list) + 1;
        const QRect cell = list->visualItemRect(list->item(0));
        const int frontLeft = list->viewport()->mapFrom(list->parentWidget(), front->pos()).x();
        const QRect room(margin, cell.y(), frontLeft - 2 * margin, cell.height());
        for (const QString& name : names) {
            ++checked;
            const QRect ink = centredInk(fm, name, room, Qt::AlignLeft);
            const QRect advance(room.x(), ink.y(), fm.horizontalAdvance(name), ink.height());
            EXPECT_TRUE(room.contains(ink.united(advance)))
                << "boxNameList \"" << name.toStdString() << "\": " << rect(ink.united(advance))
                << " outside " << rect(room);
        }
    }

    // The caption stands in the frame's top line, drawn by the program
    // itself: its ink is measured on the frame's pixels. It must be as tall
    // as the text's ink (nothing cut at the top) and end above the first
    // control inside.
    void frame(QGroupBox* frame) {
        ++checked;
        const std::string where = frame->objectName().toStdString();
        const QFontMetrics fm(frame->font());
        const QRect tight = fm.tightBoundingRect(frame->title());
        int firstControl = frame->height();
        for (QWidget* child : frame->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            firstControl = std::min(firstControl, child->y());
        }
        const QImage shot = frame->grab().toImage();
        const qreal ratio = shot.devicePixelRatio();
        const QRgb background = shot.pixel(shot.width() / 2, static_cast<int>(ratio));
        int top = -1;
        int bottom = -1;
        for (int y = 0; y < static_cast<int>(firstControl * ratio); ++y) {
            for (int x = static_cast<int>(6 * ratio);
                 x < static_cast<int>((8 + fm.horizontalAdvance(frame->title())) * ratio); ++x) {
                // Ink: darker than a light window, lighter than a dark one.
                if (contrast(shot.pixel(x, y), background) > 1.02) {
                    top = top < 0 ? y : top;
                    bottom = y;
                    break;
                }
            }
        }
        ASSERT_GE(top, 0) << where << ": no caption drawn";
        // Hinting on a real X server draws a glyph up to 2 pixels shorter
        // than its outline's box; a cut caption loses far more.
        EXPECT_GE((bottom - top + 1) / ratio, tight.height() - 2)
            << where << ": caption ink " << top << "-" << bottom << " cut (text ink "
            << tight.height() << ")";
        // The first control's own frame starts there; the ink ends before it.
        EXPECT_LT(bottom, static_cast<int>(firstControl * ratio) - 1) << where;
    }

    // Every row shows its text whole: no sideways scrolling, no cut line.
    void list(QListWidget* list) {
        const QFontMetrics fm(list->font());
        const int margin = list->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, list) + 1;
        for (int row = 0; row < list->count(); ++row) {
            QListWidgetItem* item = list->item(row);
            const QRect cell = list->visualItemRect(item);
            if (!list->viewport()->rect().contains(cell)) {
                continue;  // scrolled out of sight, or half in: a scroll shows it whole
            }
            const QRect textArea(0, cell.y(), list->viewport()->width(), cell.height());
            const QRect ink = centredInk(fm, item->text(), textArea.adjusted(margin, 0, -margin, 0),
                                         Qt::AlignLeft);
            inside(list, QStringLiteral("row %1 \"%2\"").arg(row).arg(item->text()),
                   ink.translated(list->viewport()->pos()),
                   textArea.translated(list->viewport()->pos()));
        }
        EXPECT_EQ(list->horizontalScrollBar()->maximum(), 0) << list->objectName().toStdString();
    }

    static std::string rect(const QRect& r) {
        return std::to_string(r.x()) + "," + std::to_string(r.y()) + " " +
               std::to_string(r.width()) + "x" + std::to_string(r.height());
    }

    int checked = 0;
};

// The strongest contrast against ground along a short run of pixels.
double strongest(const QImage& shot, QPoint from, QPoint step, int count, QRgb ground) {
    double best = 1.0;
    for (int i = 0; i < count; ++i) {
        const QPoint at = from + step * i;
        if (shot.rect().contains(at)) {
            best = std::max(best, contrast(shot.pixel(at), ground));
        }
    }
    return best;
}

// The part of widget the user can see in its window: inside its window and,
// on a page that scrolls, inside the part of the page in view.
QRect seenPart(QWidget* widget) {
    QWidget* window = widget->window();
    QRect seen(widget->mapTo(window, QPoint(0, 0)), widget->size());
    seen &= window->rect();
    if (auto* area = window->findChild<QScrollArea*>(); area != nullptr && area->isAncestorOf(widget)) {
        seen &= QRect(area->viewport()->mapTo(window, QPoint(0, 0)), area->viewport()->size());
    }
    return seen;
}

// The child's one test: both windows in this process's desktop settings.
// Registered only in the child processes of EveryTextIsWholeInEverySetting
// (below), where their setting is in the environment.
void checkEveryTextInThisSetting() {
    test::TempDir dir;
    const auto card = dir.file("card.mcr");
    CardImage image = test::zeroImage(128 * 1024);
    RecordFields leon;
    leon.saveCount = 255;
    leon.held[0] = {2, 255};
    leon.top = {2, 255};
    for (std::size_t k = 0; k < leon.box.size(); ++k) {
        leon.box[k] = {20, 255};  // three-digit quantities in every row
    }
    leon.box[0] = {11, 255};  // グレネードランチャー(硫酸弾)
    leon.box[1] = {0xC8, 1};  // a code without a name
    test::plantRecord(image, 8192, leon);
    RecordFields claire;
    claire.character = 0x4E;  // Claire
    claire.scenario = 0x84;   // scenario 2nd
    claire.saveCount = 12;
    test::plantRecord(image, 16384, claire);
    test::writeFile(card, image);
    RecordingPrompts recorder;
    setPrompts(&recorder);

    MainWindow main;
    control<QLineEdit>(&main, "pathField")->setText(qpath(card));
    ASSERT_TRUE(scannedAfter(main, [&] { main.onRescan(); }));
    main.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
    // Opened as the list shows the save.
    EditorWindow editor(qpath(card), QStringLiteral("8192"),
                        control<QListWidget>(&main, "saveList")->item(0)->text(), &main);
    ASSERT_TRUE(loadedNow(editor));
    editor.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));

    QStringList itemNames, costumeNames;
    for (std::string_view name : test::kItemNames) {
        itemNames << QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
    }
    for (std::string_view name : test::kCostumeNames) {
        costumeNames << QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
    }
    QStringList boxNames = itemNames;
    boxNames << QString::fromUtf8(test::kUnknownItem.data(),
                                  static_cast<qsizetype>(test::kUnknownItem.size()));

    FitChecker fit;
    int choosers = 0;
    for (QWidget* window : {static_cast<QWidget*>(&main), static_cast<QWidget*>(&editor)}) {
        for (QWidget* widget : window->findChildren<QWidget*>()) {
            if (widget->window() != window || widget->objectName().isEmpty() ||
                widget->objectName().startsWith("qt_")) {
                continue;  // the other window's, or Qt's own parts of a control
            }
            if (auto* label = qobject_cast<QLabel*>(widget)) {
                fit.label(label);
            } else if (auto* button = qobject_cast<QPushButton*>(widget)) {
                fit.button(button);
            } else if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
                // Quantities and the save count take up to three digits; a
                // path scrolls in its field, so only its height counts.
                fit.lineEdit(edit, edit->isReadOnly()                 ? edit->text()
                                   : edit->objectName() == "pathField" ? QStringLiteral("card.mcr")
                                                                       : QStringLiteral("255"));
            } else if (auto* chooser = qobject_cast<QComboBox*>(widget)) {
                const QStringList& names =
                    chooser->objectName() == "costumeChooser" ? costumeNames : itemNames;
                ASSERT_EQ(chooser->count(), names.size()) << chooser->objectName().toStdString();
                for (int i = 0; i < names.size(); ++i) {
                    ASSERT_EQ(chooser->itemText(i), names[i]);
                }
                fit.chooser(chooser);
                ++choosers;
            } else if (auto* frame = qobject_cast<QGroupBox*>(widget)) {
                fit.frame(frame);
            } else if (auto* list = qobject_cast<QListWidget*>(widget)) {
                if (list->objectName() == "boxNameList") {
                    fit.nameColumn(list, control(&editor, "boxQuantityList"), boxNames);
                } else {
                    fit.list(list);
                }
            }
        }
    }
    EXPECT_EQ(choosers, 13);

    // No control overlaps another (only the box's quantity list stands in
    // front of the name list's scroll bar, as designed), and no label or
    // information line stands against the window's left edge.
    for (QWidget* window : {static_cast<QWidget*>(&main), static_cast<QWidget*>(&editor)}) {
        QList<QWidget*> controls;
        for (QWidget* widget : window->findChildren<QWidget*>()) {
            if (widget->window() == window && !widget->objectName().isEmpty() &&
                !widget->objectName().startsWith("qt_")) {
                controls << widget;
            }
        }
        for (QWidget* a : controls) {
            const std::string where = a->objectName().toStdString() + "[" +
                                      a->property("index").toString().toStdString() + "]";
            if (qobject_cast<QLabel*>(a) != nullptr ||
                (qobject_cast<QLineEdit*>(a) != nullptr && qobject_cast<QLineEdit*>(a)->isReadOnly())) {
                EXPECT_GE(a->mapTo(window, QPoint(0, 0)).x(), 3) << where << " against the edge";
            }
            for (QWidget* b : controls) {
                if (a >= b || a->parentWidget() != b->parentWidget() ||
                    (a->objectName() == "boxNameList" && b->objectName() == "boxQuantityList") ||
                    (b->objectName() == "boxNameList" && a->objectName() == "boxQuantityList")) {
                    continue;
                }
                EXPECT_FALSE(a->geometry().intersects(b->geometry()))
                    << where << " overlaps " << b->objectName().toStdString() << "["
                    << b->property("index").toString().toStdString() << "]";
            }
        }
    }
    // The main window's 5 controls and its 2 saves; the editor's 19 controls
    // besides the drop-down lists, their 12 × 100 + 16 names, the box's 101
    // names and at least the first 5 quantity rows.
    EXPECT_GE(fit.checked, 5 + 2 + 19 + 12 * 100 + 16 + 101 + 5);

    // The windows grow with the font and never shrink below the design;
    // neither is larger than the screen's available area.
    const QRect available = editor.screen()->availableGeometry();
    const double scale = main.property(kLayoutScaleProperty).toDouble();
    // The scale, stated from the design's font: a 14-pixel line, 386
    // pixels for the 52 Latin letters, 12 for one full-width character;
    // never below 1.
    const QFontMetricsF designed(main.font());
    const double expectedScale = std::max(
        {1.0, designed.height() / 14,
         designed.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")) / 386,
         designed.horizontalAdvance(QStringLiteral("回")) / 12});
    EXPECT_DOUBLE_EQ(scale, expectedScale);
    const auto scaled = [expectedScale](int designPixels) {
        return static_cast<int>(designPixels * expectedScale + 0.5);
    };
    auto* page = editor.findChild<QScrollArea*>();
    for (QWidget* window : {static_cast<QWidget*>(&main), static_cast<QWidget*>(&editor)}) {
        SCOPED_TRACE(window->objectName().toStdString());
        EXPECT_LE(window->frameGeometry().width(), available.width());
        EXPECT_LE(window->frameGeometry().height(), available.height());
    }
    // The design's windows: 258 × 165 and 460 × 295 pixels.
    EXPECT_EQ(main.size(), QSize(scaled(258), scaled(165)));
    if (page == nullptr) {
        EXPECT_GE(editor.width(), scaled(460));
        EXPECT_EQ(editor.height(), scaled(295));
    }
    std::printf("TEXTFIT scale %.3f main %dx%d editor %dx%d%s checked %d screen %dx%d window %s\n",
                scale, main.width(), main.height(), editor.width(), editor.height(),
                page != nullptr ? " scrolling" : "", fit.checked, available.width(),
                available.height(), editor.palette().color(QPalette::Window).name().toUtf8().constData());
    // What the desktop's setting made of this process, for the parent to
    // see that the setting took effect.
    std::printf("APPLIED font \"%s\" %g dpr %.2f dpi %d locale %s\n",
                QApplication::font().family().toUtf8().constData(), QApplication::font().pointSizeF(),
                editor.devicePixelRatioF(), editor.logicalDpiY(),
                QLocale::system().name().toUtf8().constData());

    // 保存 and キャンセル can be reached: Tab to each scrolls it whole into
    // view; with the mouse, the page's scroll bars at their ends show both.
    auto* save = control<QPushButton>(&editor, "saveButton");
    auto* cancel = control<QPushButton>(&editor, "cancelButton");
    for (QPushButton* button : {save, cancel}) {
        SCOPED_TRACE(button->objectName().toStdString());
        control(&editor, "saveCountField")->setFocus(Qt::OtherFocusReason);
        if (page != nullptr) {
            page->horizontalScrollBar()->setValue(0);
            page->verticalScrollBar()->setValue(0);
        }
        for (int press = 0; press < 60 && editor.focusWidget() != button; ++press) {
            QTest::keyClick(editor.focusWidget(), Qt::Key_Tab);
        }
        ASSERT_EQ(editor.focusWidget(), button);
        EXPECT_EQ(seenPart(button).size(), button->size());
        if (page != nullptr) {
            page->horizontalScrollBar()->setValue(page->horizontalScrollBar()->maximum());
            page->verticalScrollBar()->setValue(page->verticalScrollBar()->maximum());
            EXPECT_EQ(seenPart(button).size(), button->size());
            page->horizontalScrollBar()->setValue(0);
            page->verticalScrollBar()->setValue(0);
        }
    }
    editor.setFocus();
    QCoreApplication::processEvents();

    // On the screen's own pixels: each frame shows all four sides, and the
    // quantity list's left edge divides the two box lists, each at least
    // 3:1 against the window around it.
    if (page == nullptr) {
        QTest::qWait(200);
        const QImage shot = editor.screen()->grabWindow(editor.winId()).toImage();
        const double ratio = editor.devicePixelRatioF();
        const auto device = [ratio](QPoint p) {
            return QPoint(static_cast<int>(std::floor(p.x() * ratio)),
                          static_cast<int>(std::floor(p.y() * ratio)));
        };
        const int reach = static_cast<int>(std::ceil(ratio)) + 3;
        const QRgb ground = shot.pixel(device(QPoint(2, editor.height() - 2)));
        for (const char* name : {"heldFrame", "boxFrame"}) {
            SCOPED_TRACE(name);
            QWidget* frame = control(&editor, name);
            const QPoint corner = frame->mapTo(&editor, QPoint(0, 0));
            const int w = frame->width();
            const int h = frame->height();
            const QFontMetrics fm(frame->font());
            struct Side {
                const char* side;
                QPoint from;
                QPoint step;
            };
            const Side sides[] = {
                {"left", device(corner + QPoint(0, h / 2)) - QPoint(2, 0), {1, 0}},
                {"right", device(corner + QPoint(w, h / 2)) - QPoint(reach, 0), {1, 0}},
                {"top", device(corner + QPoint(w * 3 / 4, 0)) - QPoint(0, 2), {0, 1}},
                {"bottom", device(corner + QPoint(w / 2, h)) - QPoint(0, reach), {0, 1}},
            };
            for (const Side& side : sides) {
                const int count = std::string(side.side) == "top"
                                      ? static_cast<int>(fm.height() * ratio) + 4
                                      : reach + 2;
                EXPECT_GE(strongest(shot, side.from, side.step, count, ground), 3.0)
                    << side.side << " line missing near " << side.from.x() << "," << side.from.y();
            }
        }
        // The border of each text box and list against the window beside
        // it: the right edge (the left one of a quantity field touches its
        // item chooser), the name list's left edge.
        for (QWidget* box : editor.findChildren<QWidget*>()) {
            auto* edit = qobject_cast<QLineEdit*>(box);
            auto* list = qobject_cast<QListWidget*>(box);
            if ((edit == nullptr || !edit->hasFrame()) && list == nullptr) {
                continue;
            }
            if (box->objectName().isEmpty() || box->objectName() == "boxNameList") {
                continue;  // the name list's right edge lies under the quantities
            }
            const QPoint right = box->mapTo(&editor, QPoint(box->width(), box->height() / 2));
            const QRgb beside = shot.pixel(device(right) + QPoint(reach + 1, 0));
            EXPECT_GE(strongest(shot, device(right) - QPoint(reach, 0), {1, 0}, reach + 1, beside), 3.0)
                << box->objectName().toStdString() << box->property("index").toInt()
                << ": border against the window";
        }
        {
            auto* names = control<QWidget>(&editor, "boxNameList");
            const QPoint left = names->mapTo(&editor, QPoint(0, names->height() / 2));
            const QRgb beside = shot.pixel(device(left) - QPoint(3, 0));
            EXPECT_GE(strongest(shot, device(left) - QPoint(1, 0), {1, 0}, reach, beside), 3.0)
                << "boxNameList: border against the window";
        }
        auto* quantities = control<QListWidget>(&editor, "boxQuantityList");
        // Neither box list has the focus: the selected row against the
        // list's ground in another row, right of the digits.
        {
            const QRect selected = quantities->visualItemRect(quantities->currentItem());
            const int x = quantities->viewport()->width() - 3;
            const QRgb row = shot.pixel(device(quantities->viewport()->mapTo(
                &editor, QPoint(x, selected.center().y()))));
            const QRgb other = shot.pixel(device(quantities->viewport()->mapTo(
                &editor, QPoint(x, selected.center().y() + 2 * selected.height()))));
            EXPECT_FALSE(quantities->hasFocus());
            EXPECT_GE(contrast(row, other), 3.0)
                << "the selection of a list without the focus: " << QColor(row).name().toStdString()
                << " against " << QColor(other).name().toStdString();
        }
        const QPoint edge = quantities->mapTo(&editor, QPoint(0, quantities->height() / 2));
        // The rows' ground, right of the quantity's digits.
        const QRgb row = shot.pixel(device(quantities->viewport()->mapTo(
            &editor, QPoint(quantities->viewport()->width() - 3, quantities->height() / 2))));
        EXPECT_GE(strongest(shot, device(edge) - QPoint(2, 0), {1, 0}, reach + 2, row), 3.0)
            << "no divider between the box lists at x " << edge.x();
    }
    setPrompts(nullptr);
}

class InThisProcessSetting : public testing::Test {
    void TestBody() override { checkEveryTextInThisSetting(); }
};
const bool kChildRegistered = std::getenv(kSettingVariable) != nullptr && [] {
    testing::RegisterTest("TextFit", "InThisProcessSetting", nullptr, nullptr, __FILE__, __LINE__,
                          []() -> testing::Test* { return new InThisProcessSetting; });
    return true;
}();

// Starts a private X server of the given screen size; returns its display.
// It keeps its root window's properties when its last client leaves (an X
// server resets by default, and would drop the Xft.dpi set before the
// child starts).
QString startXServer(QProcess& server, int width, int height) {
    server.setProcessChannelMode(QProcess::SeparateChannels);
    server.start(QStringLiteral("Xvfb"),
                 {"-displayfd", "1", "-screen", "0", QStringLiteral("%1x%2x24").arg(width).arg(height),
                  "-nolisten", "tcp", "-noreset"});
    if (!server.waitForStarted(10000)) {
        return {};
    }
    QByteArray number;
    for (int wait = 0; wait < 100 && !number.contains('\n'); ++wait) {
        server.waitForReadyRead(100);
        number += server.readAllStandardOutput();
    }
    return number.contains('\n') ? QStringLiteral(":") + QString::fromLatin1(number.trimmed())
                                 : QString();
}

TEST(TextFit, EveryTextIsWholeInEverySetting) {
    for (const Setting& setting : kSettings) {
        SCOPED_TRACE(setting.name);
        QProcess server;
        const QString display = startXServer(server, setting.screenWidth, setting.screenHeight);
        ASSERT_FALSE(display.isEmpty()) << "no X server";
        test::TempDir config;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("DISPLAY", display);
        environment.insert("QT_QPA_PLATFORM", "xcb");
        environment.insert("LANG", setting.lang);
        environment.insert("LC_ALL", setting.lang);
        environment.insert("QT_SCALE_FACTOR", setting.scale);
        environment.insert("XDG_CONFIG_HOME", QString::fromStdString(config.path().string()));
        environment.remove("QT_QPA_PLATFORMTHEME");
        environment.remove("GTK_THEME");
        environment.remove("QT_STYLE_OVERRIDE");
        environment.insert(kSettingVariable, setting.name);
        // The child measures texts. The desktop's libraries it loads (D-Bus,
        // GLib, GTK for the gtk3 theme, and Qt 6.8's own desktop services)
        // keep memory to the end of the process, which the leak check would
        // report as the child's failure; the program's own leaks are the
        // in-process tests' to find.
        environment.insert("ASAN_OPTIONS", "detect_leaks=0");
        if (*setting.theme != '\0') {
            environment.insert("QT_QPA_PLATFORMTHEME", setting.theme);
        }
        if (setting.gtkTheme != nullptr) {
            environment.insert("GTK_THEME", setting.gtkTheme);
        }
        if (setting.font != nullptr || setting.colourScheme != nullptr) {
            ASSERT_TRUE(setting.colourScheme == nullptr || std::filesystem::exists(setting.colourScheme))
                << setting.colourScheme << " (Debian's qt6ct) is not installed";
            std::filesystem::create_directories(config.path() / "qt6ct");
            std::ofstream conf(config.path() / "qt6ct" / "qt6ct.conf");
            conf << "[Appearance]\nstyle=Fusion\n";
            if (setting.colourScheme != nullptr) {
                conf << "custom_palette=true\ncolor_scheme_path=" << setting.colourScheme << "\n";
            }
            if (setting.font != nullptr) {
                conf << "[Fonts]\ngeneral=\"" << setting.font << ",-1,5,400,0,0,0,0,0,0,0,0,0,0,1\"\n";
            }
        }
        if (setting.dpi > 0) {
            QProcess xprop;
            xprop.setProcessEnvironment(environment);
            xprop.start("xprop", {"-root", "-f", "RESOURCE_MANAGER", "8s", "-set", "RESOURCE_MANAGER",
                                  QStringLiteral("Xft.dpi:\t%1\n").arg(setting.dpi)});
            ASSERT_TRUE(xprop.waitForFinished(10000));
            ASSERT_EQ(xprop.exitCode(), 0);
        }
        QProcess child;
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(),
                    {"--gtest_filter=TextFit.InThisProcessSetting"});
        const bool finished = child.waitForFinished(120000);
        const QString output = QString::fromUtf8(child.readAll());
        server.kill();
        server.waitForFinished(5000);
        ASSERT_TRUE(finished) << output.toStdString();
        EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
        EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
        const qsizetype figures = output.indexOf("TEXTFIT");
        ASSERT_GE(figures, 0) << output.toStdString();
        std::printf("%-40s %s\n", setting.name,
                    output.mid(figures, output.indexOf('\n', figures) - figures).toUtf8().constData());
        // A 24 pt font on a laptop's 1366×768 screen makes the editor larger
        // than the screen: its page scrolls.
        if (setting.screenHeight == 768) {
            EXPECT_TRUE(output.contains(" scrolling ")) << output.toStdString();
        }
        // The setting took effect, not the default in its place.
        const QRegularExpressionMatch applied =
            QRegularExpression(QStringLiteral("APPLIED font \"([^\"]*)\" (\\S+) dpr (\\S+) dpi (\\d+) locale (\\S+)"))
                .match(output);
        ASSERT_TRUE(applied.hasMatch()) << output.toStdString();
        // The font: qt6ct's where it sets one, GTK's own default (Sans 10)
        // through gtk3, Qt's own default (Sans Serif 9) without a theme.
        if (setting.font != nullptr) {
            const QStringList font = QString::fromLatin1(setting.font).split(',');
            EXPECT_EQ(applied.captured(1), font[0]);
            EXPECT_DOUBLE_EQ(applied.captured(2).toDouble(), font[1].toDouble());
        } else if (std::string_view(setting.theme) == "gtk3") {
            EXPECT_EQ(applied.captured(1), QLatin1String("Sans"));
            EXPECT_DOUBLE_EQ(applied.captured(2).toDouble(), 10);
        } else if (*setting.theme == '\0') {
            EXPECT_EQ(applied.captured(1), QLatin1String("Sans Serif"));
            EXPECT_DOUBLE_EQ(applied.captured(2).toDouble(), 9);
        }
        // Xft.dpi scales the windows as QT_SCALE_FACTOR does, by dpi / 96.
        EXPECT_NEAR(applied.captured(3).toDouble(),
                    std::atof(setting.scale) * (setting.dpi > 0 ? setting.dpi / 96.0 : 1.0), 0.005);
        EXPECT_EQ(applied.captured(5) == QLatin1String("ja_JP"),
                  std::string_view(setting.lang).starts_with("ja_JP"))
            << applied.captured(5).toStdString();
        // Without a theme the windows have the style's colours (Fusion's
        // window grey).
        const qsizetype windowAt = output.indexOf(" window #", figures);
        ASSERT_GE(windowAt, 0) << output.toStdString();
        if (*setting.theme == '\0') {
            EXPECT_EQ(output.mid(windowAt + 8, 7), QLatin1String("#efefef"));
        }
        // A dark desktop reached the windows through its platform theme.
        if ((setting.gtkTheme != nullptr && std::string_view(setting.gtkTheme).ends_with(":dark")) ||
            setting.colourScheme != nullptr) {
            const qsizetype at = output.indexOf(" window #", figures);
            ASSERT_GE(at, 0) << output.toStdString();
            EXPECT_LT(QColor(output.mid(at + 8, 7)).lightness(), 100) << output.toStdString();
        }
    }
}

// Where the design's sizes already fit, nothing moves.
TEST(TextFit, DesignFontKeepsTheDesignSizes) {
    QFont font;
    font.setFamily(QStringLiteral("DejaVu Sans"));
    font.setPointSize(9);
    EXPECT_DOUBLE_EQ(layoutScale(font), 1.0);
    font.setPointSize(18);
    EXPECT_GE(layoutScale(font), 1.9);
}

}  // namespace
}  // namespace rokan::ui
