#include "platform/qt/control_widgets.h"

#include "platform/qt/accessibility.h"
#include "platform/qt/list_view.h"
#include "platform/qt/model_text.h"

#include <QApplication>
#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QProxyStyle>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <algorithm>
#include <chrono>

namespace {

using Clock = std::chrono::steady_clock;
using layer::Control;
using layer::ControlKind;
using layer::Dialog;

// A status line may change per file; it is repainted at most about 30 times
// a second, always ending on the latest text.
constexpr auto LABEL_REFRESH_INTERVAL = std::chrono::milliseconds(33);
// A line of text is eight dialog units high.
constexpr int DIALOG_UNITS_PER_LINE = 8;

int id_of(const Control* c) {
    return c->source->id;
}

// The style of check boxes and radio buttons: the mark fits the control's
// row with a pixel to spare, so stacked boxes keep their own edges.
class RowFitStyle : public QProxyStyle {
  public:
    int pixelMetric(PixelMetric metric, const QStyleOption* option,
                    const QWidget* widget) const override {
        const int base = QProxyStyle::pixelMetric(metric, option, widget);
        switch (metric) {
        case PM_IndicatorWidth:
        case PM_IndicatorHeight:
        case PM_ExclusiveIndicatorWidth:
        case PM_ExclusiveIndicatorHeight:
            return widget && widget->height() > 2 ? std::min(base, widget->height() - 1) : base;
        default:
            return base;
        }
    }
};

QStyle* row_fit_style() {
    static QPointer<RowFitStyle> style;
    if (!style) {
        style = new RowFitStyle;
        style->setParent(qApp); // goes with the application
    }
    return style;
}

// Check boxes and radio buttons whose state the model owns: a click only
// reports the press, and the model's answer sets the state.
class ModelCheckBox : public QCheckBox {
  public:
    using QCheckBox::QCheckBox;

  protected:
    void nextCheckState() override {}
};

class ModelRadioButton : public QRadioButton {
  public:
    using QRadioButton::QRadioButton;

  protected:
    void nextCheckState() override {}
};

// A static text that follows its control's text, repainted at most every
// LABEL_REFRESH_INTERVAL.
class ModelLabel : public QLabel {
  public:
    ModelLabel(const Control* control, QWidget* parent) : QLabel(parent), control_(control) {
        setTextFormat(Qt::PlainText);
        timer_.setSingleShot(true);
        QObject::connect(&timer_, &QTimer::timeout, this, [this] { flush(); });
        flush();
    }

    void model_changed() {
        const auto since = Clock::now() - last_refresh_;
        if (since >= LABEL_REFRESH_INTERVAL)
            flush();
        else if (!timer_.isActive())
            timer_.start(std::chrono::duration_cast<std::chrono::milliseconds>(
                             LABEL_REFRESH_INTERVAL - since) +
                         std::chrono::milliseconds(1));
    }

    void flush() {
        timer_.stop();
        last_refresh_ = Clock::now();
        setText(text_of(control_->text));
        show_whole_text_as_tooltip();
    }

    void set_one_line(bool one_line) {
        one_line_ = one_line;
        show_whole_text_as_tooltip();
    }
    bool one_line() const { return one_line_; }

  protected:
    void resizeEvent(QResizeEvent* event) override {
        QLabel::resizeEvent(event);
        show_whole_text_as_tooltip();
    }

    void paintEvent(QPaintEvent* event) override {
        if (!one_line_) {
            QLabel::paintEvent(event);
            return;
        }
        QPainter painter(this);
        painter.drawText(rect(), int(alignment()) | Qt::TextSingleLine,
                         fit_to_line(text(), fontMetrics(), width()));
    }

  private:
    // A one-line text shortened to its width (a long start directory) has
    // the whole text as its tooltip.
    void show_whole_text_as_tooltip() {
        if (!one_line_)
            return;
        const bool shortened = fit_to_line(text(), fontMetrics(), width()) != text();
        // Escaped in a paragraph of its own, so that no name is taken for markup.
        setToolTip(shortened ? QStringLiteral("<p style='white-space:pre'>") +
                                   text().toHtmlEscaped() + QStringLiteral("</p>")
                             : QString());
    }

    const Control* control_;
    QTimer timer_;
    Clock::time_point last_refresh_{};
    bool one_line_ = false;
};

QWidget* make_text(const Control& c, QWidget* parent) {
    auto* label = new ModelLabel(&c, parent);
    const DWORD type = c.source->style & SS_TYPEMASK;
    Qt::Alignment horizontal = Qt::AlignLeft;
    if (type == SS_CENTER)
        horizontal = Qt::AlignHCenter;
    else if (type == SS_RIGHT)
        horizontal = Qt::AlignRight;
    label->setAlignment(horizontal | Qt::AlignTop);
    // A text of one line's height (the path and status lines) never wraps
    // out of sight; a path too long for it loses its middle.
    const bool one_line = type == SS_SIMPLE || c.source->cy < 2 * DIALOG_UNITS_PER_LINE;
    label->set_one_line(one_line);
    label->setWordWrap(!one_line);
    return label;
}

QWidget* make_shade(const Control& c, QWidget* parent) {
    auto* frame = new QFrame(parent);
    if ((c.source->style & 0xFF) == BSS_HDIP)
        frame->setFrameStyle(QFrame::HLine | QFrame::Sunken);
    else
        frame->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    return frame;
}

// White in a light palette; a dark palette's own base colour, so that the
// bar does not glare.
QWidget* make_white_rect(QWidget* parent) {
    auto* bar = new QWidget(parent);
    bar->setBackgroundRole(QPalette::Base);
    bar->setAutoFillBackground(true);
    return bar;
}

bool takes_input(ControlKind kind) {
    return kind == ControlKind::PushButton || kind == ControlKind::CheckBox ||
           kind == ControlKind::RadioButton || kind == ControlKind::ListBox;
}

} // namespace

QString fit_to_line(const QString& text, const QFontMetrics& metrics, int width) {
    if (metrics.horizontalAdvance(text) <= width)
        return text;
    if (!text.endsWith(QLatin1Char('/')) || text.size() < 2)
        return metrics.elidedText(text, Qt::ElideMiddle, width);
    const int slash = metrics.horizontalAdvance(QLatin1Char('/'));
    return metrics.elidedText(text.chopped(1), Qt::ElideMiddle, std::max(0, width - slash)) +
           QLatin1Char('/');
}

QWidget* make_control(Dialog* d, Control& c, QWidget* parent) {
    const int id = id_of(&c);
    switch (c.kind) {
    case ControlKind::PushButton: {
        auto* button = new QPushButton(text_of(c.text), parent);
        button->setAccessibleName(push_button_name(button->text()));
        // Enter is the dialog's business, never a button's own default.
        button->setAutoDefault(false);
        button->setDefault(false);
        QObject::connect(button, &QPushButton::clicked, button,
                         [d, id] { layer::user_pressed(d, id); });
        return button;
    }
    case ControlKind::CheckBox:
    case ControlKind::RadioButton: {
        QAbstractButton* button = nullptr;
        if (c.kind == ControlKind::CheckBox) {
            button = new ModelCheckBox(text_of(c.text), parent);
        } else {
            auto* radio = new ModelRadioButton(text_of(c.text), parent);
            mark_as_radio_button(radio); // the model keeps the group
            button = radio;
        }
        button->setStyle(row_fit_style());
        button->setChecked(c.check != 0);
        QObject::connect(button, &QAbstractButton::clicked, button,
                         [d, id] { layer::user_pressed(d, id); });
        return button;
    }
    case ControlKind::Text:
        return make_text(c, parent);
    case ControlKind::Shade:
        return make_shade(c, parent);
    case ControlKind::WhiteRect:
        return make_white_rect(parent);
    case ControlKind::ListBox:
        return make_list_view(d, c, parent);
    }
    return nullptr;
}

bool keeps_mouse(const Control& c) {
    return takes_input(c.kind) ||
           (c.kind == ControlKind::Text && static_cast<ModelLabel*>(c.view)->one_line());
}

void show_text(Control* c) {
    if (!c->view)
        return;
    if (c->kind == ControlKind::Text)
        static_cast<ModelLabel*>(c->view)->model_changed();
    else if (auto* button = qobject_cast<QAbstractButton*>(static_cast<QWidget*>(c->view)))
        button->setText(text_of(c->text));
}

void refresh_labels(Dialog* d) {
    for (Control& c : d->controls)
        if (c.kind == ControlKind::Text && c.view)
            static_cast<ModelLabel*>(c.view)->flush();
}
