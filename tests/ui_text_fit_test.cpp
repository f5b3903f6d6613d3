// Every text of both windows is drawn whole, in the default font of either
// locale, in larger desktop fonts and at fractional scales: each setting runs
// in a child process of its own (a locale and a scale are taken at start-up),
// which builds both windows and measures every text-bearing control against
// the rectangle Qt draws its text in.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPixmap>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOption>
#include <QTest>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/fixture.h"
#include "tests/ui_support.h"
#include "ui/editor_window.h"
#include "ui/focus_ring.h"
#include "ui/main_window.h"
#include "ui/window_layout.h"

namespace rokan::ui {
namespace {

using test::RecordFields;

// The settings a user's desktop gives the program.
struct Setting {
    const char* name;
    const char* lang;
    double points;  // 0: the toolkit's default font
    const char* scale;
};

constexpr Setting kSettings[] = {
    {"default font, C.UTF-8", "C.UTF-8", 0, "1"},
    {"default font, ja_JP.UTF-8", "ja_JP.UTF-8", 0, "1"},
    {"12 pt, ja_JP.UTF-8", "ja_JP.UTF-8", 12, "1"},
    {"16 pt, ja_JP.UTF-8", "ja_JP.UTF-8", 16, "1"},
    {"20 pt, ja_JP.UTF-8", "ja_JP.UTF-8", 20, "1"},
    {"16 pt, C.UTF-8", "C.UTF-8", 16, "1"},
    {"scale 1.25, ja_JP.UTF-8", "ja_JP.UTF-8", 0, "1.25"},
    {"scale 1.5, ja_JP.UTF-8", "ja_JP.UTF-8", 0, "1.5"},
    {"scale 2, ja_JP.UTF-8", "ja_JP.UTF-8", 0, "2"},
    {"scale 1.25, C.UTF-8", "C.UTF-8", 0, "1.25"},
    {"scale 1.5, C.UTF-8", "C.UTF-8", 0, "1.5"},
};

// The child's own setting, from its environment.
constexpr char kSettingVariable[] = "ROKAN_TEXT_FIT_POINTS";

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
            if (dynamic_cast<FocusRing*>(front) != nullptr) {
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

    // A closed chooser may elide a long name; its line must still fit.
    void chooser(QComboBox* chooser) {
        QStyleOptionComboBox option;
        option.initFrom(chooser);
        option.editable = false;
        option.frame = chooser->hasFrame();
        option.currentText = chooser->currentText();
        const QRect field = chooser->style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                             QStyle::SC_ComboBoxEditField, chooser);
        const QFontMetrics fm(chooser->font());
        const QString shown = fm.elidedText(chooser->currentText(), Qt::ElideRight, field.width());
        inside(chooser, shown, centredInk(fm, shown, field, Qt::AlignLeft), field);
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
                if (shot.pixel(x, y) != background && qGray(shot.pixel(x, y)) < qGray(background)) {
                    top = top < 0 ? y : top;
                    bottom = y;
                    break;
                }
            }
        }
        ASSERT_GE(top, 0) << where << ": no caption drawn";
        EXPECT_GE((bottom - top + 1) / ratio, tight.height() - 1)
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

// Runs in the child: both windows in this process's font, locale and scale.
TEST(TextFit, InThisProcessSetting) {
    const QByteArray points = qgetenv(kSettingVariable);
    if (points.isNull()) {
        GTEST_SKIP() << "runs in the child processes of EveryTextIsWholeInEverySetting";
    }
    if (points.toDouble() > 0) {
        QFont font = QApplication::font();
        font.setPointSizeF(points.toDouble());
        QApplication::setFont(font);
    }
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
    main.onRescan();
    main.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
    EditorWindow editor(qpath(card), QStringLiteral("8192"), QStringLiteral("レオン"), &main);
    ASSERT_TRUE(editor.load());
    editor.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));

    FitChecker fit;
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
                fit.chooser(chooser);
            } else if (auto* frame = qobject_cast<QGroupBox*>(widget)) {
                fit.frame(frame);
            } else if (auto* list = qobject_cast<QListWidget*>(widget)) {
                if (list->objectName() != "boxNameList") {  // its right part lies under the quantities
                    fit.list(list);
                }
            }
        }
    }
    // The main window's 5 controls and its 2 saves; the editor's 32 controls
    // and at least the first 5 box rows (the name list is left out: its
    // right part lies under the quantities by design).
    EXPECT_GE(fit.checked, 5 + 2 + 32 + 5);

    // The windows grow with the font, never shrink, and keep their shape.
    const double scale = main.property(kLayoutScaleProperty).toDouble();
    EXPECT_GE(scale, 1.0);
    EXPECT_EQ(main.size(), QSize(pixels(3870, scale), pixels(2475, scale)));
    EXPECT_EQ(editor.size(), QSize(pixels(6900, scale), pixels(4425, scale)));
    std::printf("TEXTFIT scale %.3f main %dx%d editor %dx%d checked %d\n", scale, main.width(),
                main.height(), editor.width(), editor.height(), fit.checked);

    // The quantity list's left edge divides the two box lists: a line of the
    // frame colour, darker than the rows on either side, in device pixels.
    auto* quantities = control<QListWidget>(&editor, "boxQuantityList");
    const QImage shot = editor.grab().toImage();
    const qreal ratio = shot.devicePixelRatio();
    const QPoint topLeft = quantities->mapTo(&editor, QPoint(0, 0));
    const int y = static_cast<int>((topLeft.y() + quantities->height() / 2) * ratio);
    const int edge = static_cast<int>(topLeft.x() * ratio);
    int darkest = 255;
    for (int x = edge - 1; x <= edge + static_cast<int>(ratio) + 1; ++x) {
        darkest = std::min(darkest, qGray(shot.pixel(x, y)));
    }
    const int row = qGray(shot.pixel(edge + static_cast<int>(3 * ratio) + 1, y));
    EXPECT_LT(darkest + 40, row) << "no divider between the box lists at x " << edge;
    setPrompts(nullptr);
}

TEST(TextFit, EveryTextIsWholeInEverySetting) {
    for (const Setting& setting : kSettings) {
        SCOPED_TRACE(setting.name);
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("LANG", setting.lang);
        environment.insert("LC_ALL", setting.lang);
        environment.insert("QT_SCALE_FACTOR", setting.scale);
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        environment.insert(kSettingVariable, QString::number(setting.points));
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(),
                    {"--gtest_filter=TextFit.InThisProcessSetting"});
        ASSERT_TRUE(child.waitForFinished(60000));
        const QString output = QString::fromUtf8(child.readAll());
        EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
        EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
        const qsizetype figures = output.indexOf("TEXTFIT");
        if (figures >= 0) {
            std::printf("%-28s %s\n", setting.name,
                        output.mid(figures, output.indexOf('\n', figures) - figures).toUtf8().constData());
        }
        // A low-vision user's 16 pt font: both windows still fit a 1280×800
        // screen, with room for a title bar and a panel.
        if (setting.points == 16) {
            const QRegularExpressionMatch size = QRegularExpression(
                "editor (\\d+)x(\\d+)").match(output);
            ASSERT_TRUE(size.hasMatch());
            EXPECT_LE(size.captured(1).toInt(), 1280);
            EXPECT_LE(size.captured(2).toInt(), 800 - 80);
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
