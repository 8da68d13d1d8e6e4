#include "platform/qt/box_fit.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>
#include <QSpacerItem>
#include <QStringList>
#include <algorithm>

namespace {

// The window icon, iconify, maximize and close, as a frame commonly draws
// them; a frame with fewer leaves the caption room to spare.
constexpr int FRAME_BUTTONS = 4;
// Room a frame keeps between and around its buttons and the caption, in
// title lines.
constexpr int FRAME_PADDING_LINES = 2;
// A box's own margins around its text, left and right together.
constexpr int BOX_MARGINS = 40;

QFont title_font() {
    QFont font = QFontDatabase::systemFont(QFontDatabase::TitleFont);
    font.setBold(true); // as window managers draw the caption
    return font;
}

QRect screen_of(const QMessageBox* box) {
    const QScreen* screen = box->screen() ? box->screen() : QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

} // namespace

QString box_caption(const QString& caption, const QString& display_name) {
    return caption.isEmpty() ? display_name : caption;
}

QString wrap_at_slashes(const QString& text, const QFontMetrics& metrics, int width) {
    QStringList lines;
    for (QString rest : text.split(QLatin1Char('\n'))) {
        while (rest.size() > 1 && metrics.horizontalAdvance(rest) > width) {
            // The longest start that fits, at least one character.
            qsizetype fits = 1, too_long = rest.size();
            while (too_long - fits > 1) {
                const qsizetype mid = fits + (too_long - fits) / 2;
                (metrics.horizontalAdvance(rest.left(mid)) <= width ? fits : too_long) = mid;
            }
            const qsizetype slash = rest.lastIndexOf(QLatin1Char('/'), fits - 1);
            const qsizetype cut = slash >= 0 && slash + 1 < rest.size() ? slash + 1 : fits;
            lines << rest.left(cut);
            rest = rest.mid(cut);
        }
        lines << rest;
    }
    return lines.join(QLatin1Char('\n'));
}

int caption_frame_width(const QString& caption) {
    const QFontMetrics metrics(title_font());
    const int line = metrics.height();
    return metrics.horizontalAdvance(caption) + FRAME_BUTTONS * (line + line / 2) +
           FRAME_PADDING_LINES * line;
}

void fit_box(QMessageBox* box) {
    const QRect screen = screen_of(box);
    if (screen.isEmpty())
        return;
    box->setText(wrap_at_slashes(box->text(), QFontMetrics(box->font()),
                                 screen.width() * 3 / 4 - BOX_MARGINS));
    // The box sizes itself from its layout whenever it is shown, so the width
    // goes in as a row of the layout.
    auto* layout = qobject_cast<QGridLayout*>(box->layout());
    if (!layout)
        return;
    const int width = std::min(caption_frame_width(box->windowTitle()), screen.width());
    layout->addItem(new QSpacerItem(width, 0, QSizePolicy::Fixed, QSizePolicy::Minimum),
                    layout->rowCount(), 0, 1, layout->columnCount());
}
