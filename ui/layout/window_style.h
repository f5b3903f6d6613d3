// The look the windows' controls share, over whatever style the desktop
// gives: drop-down lists that open as a list of bounded height under the
// control, and frame lines and focus marks that stand out from what is
// around them in every palette (the styles' own stand about 1.5:1, and in
// dark palettes some vanish). One style for the whole program, put over the
// application's style, and put there again when the desktop changes it.
#pragma once

#include <QPalette>
#include <QProxyStyle>

class QPainter;

namespace rokan::ui {

class WindowStyle : public QProxyStyle {
    Q_OBJECT

public:
    // Puts a WindowStyle over the application's style unless it has one
    // already. It sets the application's style: not while Qt hands a
    // change of style, font or palette to every widget (later, from the
    // event loop).
    static void overApplicationStyle();

    // The pixels of a focus mark, drawn over the edge of what it marks.
    static constexpr int kFocusWidth = 2;

    // A frame's four lines, a pixel wide along the edges of rect, in a
    // colour of palette that stands out from ground.
    static void drawFrameLines(QPainter* painter, const QRect& rect, const QPalette& palette,
                               QPalette::ColorRole ground = QPalette::Window);
    // The mark of the keyboard focus along the inside of rect, in a colour
    // of palette that stands out from background.
    static void drawFocusRing(QPainter* painter, const QRect& rect, const QPalette& palette,
                              QPalette::ColorRole background);

    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returned) const override;
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override;
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override;

private:
    // Takes base (the application's style) as the style it draws over.
    explicit WindowStyle(QStyle* base);
};

// What a style draws with, as a text that changes whenever the style does:
// its name, and through any proxy the names of the styles behind it. A
// platform theme may keep its proxy's name and change the style behind it
// (qt6ct's "qt6ct-style" over Fusion, then over Windows).
QString styleIdentity(const QStyle* style);

}  // namespace rokan::ui
