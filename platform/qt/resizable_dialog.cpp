#include "platform/qt/resizable_dialog.h"

#include "platform/qt/list_view.h"

#include <QEvent>
#include <QWidget>
#include <vector>

namespace {

// How a control follows one direction of the window's growth.
enum class Follow { Start, Middle, End, Grow };

struct Placed {
    QWidget* widget;
    QRect start; // at the template's size
    Follow across;
    Follow down;
};

// By where the control's middle stands in the window: the first third keeps
// its distance from the left edge, the last from the right, the middle one
// stays centred.
Follow by_thirds(int start, int size, int window) {
    const int middle = start + size / 2;
    if (3 * middle < window)
        return Follow::Start;
    if (3 * middle > 2 * window)
        return Follow::End;
    return Follow::Middle;
}

int moved(int start, int grown, Follow follow) {
    switch (follow) {
    case Follow::Start:
    case Follow::Grow:
        return start;
    case Follow::Middle:
        return start + grown / 2;
    case Follow::End:
        return start + grown;
    }
    return start;
}

class Resizer : public QObject {
  public:
    Resizer(QWidget* window, layer::Dialog* dialog) : QObject(window), window_(window) {
        start_ = window->size();
        QRect list;
        for (const layer::Control& c : dialog->controls)
            if (c.kind == layer::ControlKind::ListBox && c.view)
                list = static_cast<QWidget*>(c.view)->geometry();
        for (const layer::Control& c : dialog->controls) {
            auto* w = static_cast<QWidget*>(c.view);
            if (!w)
                continue;
            const QRect r = w->geometry();
            Placed p{w, r, by_thirds(r.x(), r.width(), start_.width()), Follow::Start};
            // The list and what holds it grow; a line above the list as wide
            // as it (a path line and its frame) grows along with it.
            if (r.contains(list)) {
                p.across = p.down = Follow::Grow;
            } else {
                if (10 * r.width() >= 9 * list.width())
                    p.across = Follow::Grow;
                if (r.top() >= list.bottom())
                    p.down = Follow::End;
            }
            placed_.push_back(p);
        }
        window->installEventFilter(this);
        layout();
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == window_ && event->type() == QEvent::Resize)
            layout();
        return QObject::eventFilter(watched, event);
    }

  private:
    void layout() {
        const int wider = std::max(0, window_->width() - start_.width());
        const int taller = std::max(0, window_->height() - start_.height());
        for (const Placed& p : placed_) {
            const QRect& r = p.start;
            const QRect now(moved(r.x(), wider, p.across), moved(r.y(), taller, p.down),
                            r.width() + (p.across == Follow::Grow ? wider : 0),
                            r.height() + (p.down == Follow::Grow ? taller : 0));
            if (auto* list = dynamic_cast<ListBoxView*>(p.widget))
                list->place(now);
            else
                p.widget->setGeometry(now);
        }
    }

    QWidget* window_;
    QSize start_;
    std::vector<Placed> placed_;
};

} // namespace

bool holds_list(const layer::Dialog& dialog) {
    for (const layer::Control& c : dialog.controls)
        if (c.kind == layer::ControlKind::ListBox)
            return true;
    return false;
}

void let_resize(QWidget* window, layer::Dialog* dialog) {
    window->setMinimumSize(window->size());
    window->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    new Resizer(window, dialog);
}
