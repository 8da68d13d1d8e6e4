#include "platform/qt/box_fit.h"
#include "platform/qt/box_placement.h"
#include "platform/qt/model_text.h"
#include "platform/qt/qt_backend.h"

#include <QKeyEvent>
#include <QMessageBox>
#include <algorithm>

namespace {

using layer::Dialog;

// The classic button sets and the answers they give.
struct ButtonSet {
    QMessageBox::StandardButton buttons[3];
    int count;
};

const ButtonSet& button_set(UINT style) {
    using B = QMessageBox;
    static const ButtonSet sets[] = {
        {{B::Ok}, 1},                         // MB_OK
        {{B::Ok, B::Cancel}, 2},              // MB_OKCANCEL
        {{B::Abort, B::Retry, B::Ignore}, 3}, // MB_ABORTRETRYIGNORE
        {{B::Yes, B::No, B::Cancel}, 3},      // MB_YESNOCANCEL
        {{B::Yes, B::No}, 2},                 // MB_YESNO
        {{B::Retry, B::Cancel}, 2},           // MB_RETRYCANCEL
    };
    const UINT type = style & MB_TYPEMASK;
    return sets[type < std::size(sets) ? type : 0];
}

int answer_of(QMessageBox::StandardButton button) {
    switch (button) {
    case QMessageBox::Ok:
        return IDOK;
    case QMessageBox::Cancel:
        return IDCANCEL;
    case QMessageBox::Abort:
        return IDABORT;
    case QMessageBox::Retry:
        return IDRETRY;
    case QMessageBox::Ignore:
        return IDIGNORE;
    case QMessageBox::Yes:
        return IDYES;
    case QMessageBox::No:
        return IDNO;
    default:
        return 0;
    }
}

QMessageBox::Icon icon_of(UINT style) {
    switch (style & MB_ICONMASK) {
    case MB_ICONHAND:
        return QMessageBox::Critical;
    case MB_ICONQUESTION:
        return QMessageBox::Question;
    case MB_ICONEXCLAMATION:
        return QMessageBox::Warning;
    case MB_ICONASTERISK:
        return QMessageBox::Information;
    default:
        return QMessageBox::NoIcon;
    }
}

// The button of the set that Esc and the close box press, or NoButton.
QMessageBox::StandardButton escape_button(const ButtonSet& set, UINT style) {
    const int answer = layer::escape_answer(style);
    for (int i = 0; i < set.count; ++i)
        if (answer != 0 && answer_of(set.buttons[i]) == answer)
            return set.buttons[i];
    return QMessageBox::NoButton;
}

// A box without an answer for Esc or its close box; Qt would answer No or
// Abort.
class NoEscape : public QObject {
  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress &&
            static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape)
            return true;
        if (event->type() == QEvent::Close) { // a button's answer hides the box without one
            event->ignore();
            return true;
        }
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

int QtBackend::message_box(Dialog* owner, const char* text, const char* caption, UINT style) {
    QWidget* parent = owner_window(owner);
    QMessageBox box(icon_of(style), box_caption(text_of(caption), display_name_), text_of(text),
                    QMessageBox::NoButton, parent);
    box.setTextFormat(Qt::PlainText);
    box.setFont(dialog_font());
    const ButtonSet& set = button_set(style);
    for (int i = 0; i < set.count; ++i)
        box.addButton(set.buttons[i]);
    const int default_index = static_cast<int>((style & MB_DEFMASK) >> 8);
    box.setDefaultButton(set.buttons[std::min(default_index, set.count - 1)]);
    fit_box(&box);
    NoEscape no_escape;
    const QMessageBox::StandardButton escape = escape_button(set, style);
    if (escape != QMessageBox::NoButton) {
        box.setEscapeButton(escape);
    } else {
        box.installEventFilter(&no_escape);
        box.setWindowFlag(Qt::WindowCloseButtonHint, false);
    }
    box.setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    // Over its owner, or, without one, over the program's window, not in the
    // middle of the screen; also where no window manager tells the toolkit
    // how high a title bar is.
    box.adjustSize();
    centre_over(&box, anchor_window(owner));
    box.exec();
    give_back_focus(parent);
    return answer_of(box.standardButton(box.clickedButton()));
}
