/*
 * Draws a list control straight from the dialog model's items and reports clicks, double clicks
 * and the Delete key back to that model. A change arrives through list_view_changed; the view
 * hands it to ListLinesModel, which turns it into Qt's row notices, and then shows the control's
 * selection again. Appended lines wait for a flush, run by a timer or by the show event, so the
 * announced row count may lag behind the items. The following_ flag tells the view's own selection
 * changes from a user's.
 */
#include "platform/qt/list_view.h"

#include "platform/qt/model_text.h"

#include <QApplication>
#include <QClipboard>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QToolTip>
#include <algorithm>
#include <utility>

namespace {

// The lines measured for the width to scroll: the longest by their bytes.
// A proportional font may make a shorter line wider, by a little.
constexpr size_t MEASURED_LINES = 16;
// Pixels above and below a row's text.
constexpr int ROW_PADDING = 1;

// The text's room in a row, as the item delegate lays it out.
int text_margins(const QWidget* view) {
    // With a focus margin of 2 pixels this is 2 * (2 + 1) + 2 = 8.
    return 2 * (view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1) + 2;
}

// The current line that is not selected shows only the dotted frame of the
// classic list box's caret, never the look of a selected line.
class CaretDelegate : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        QStyleOptionViewItem item(option);
        const bool caret =
            (item.state & QStyle::State_HasFocus) && !(item.state & QStyle::State_Selected);
        // Taken out of the copy so that the base delegate paints no focus of its own; caret has
        // noted it before.
        item.state &= ~QStyle::State_HasFocus;
        QStyledItemDelegate::paint(painter, item, index);
        if (!caret)
            return;
        painter->save();
        QPen pen(item.palette.color(QPalette::Text));
        pen.setStyle(Qt::DotLine);
        painter->setPen(pen);
        // A one-pixel outline reaches one pixel past the rectangle's width and height, hence the
        // less one at the right and bottom.
        painter->drawRect(item.rect.adjusted(0, 0, -1, -1));
        painter->restore();
    }
};

} // namespace

ListLinesModel::ListLinesModel(const layer::Control* control, QObject* parent)
    : QAbstractListModel(parent), control_(control) {}

int ListLinesModel::rowCount(const QModelIndex& parent) const {
    // The announced rows, not the item count: Qt needs the count to change only between its begin
    // and end calls. The list is flat, so a row has no rows below it.
    return parent.isValid() ? 0 : announced_;
}

QString ListLinesModel::line(int row) const {
    // Checked against the items rather than announced_, because flush measures new lines through
    // here before it announces them.
    if (row < 0 || static_cast<size_t>(row) >= control_->items.size())
        return {};
    return text_of(control_->items.text(static_cast<size_t>(row)));
}

QVariant ListLinesModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= announced_)
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return line(index.row());
    case Qt::SizeHintRole:
        return row_size();
    default:
        return {};
    }
}

QSize ListLinesModel::row_size() const {
    const auto* view = static_cast<const QWidget*>(QObject::parent());
    // A widest line of 300 pixels with margins of 8 and a font height of 16 gives rows of 308 by
    // 18.
    return {widest_ + text_margins(view), view->fontMetrics().height() + 2 * ROW_PADDING};
}

void ListLinesModel::measure(int row) {
    const auto* view = static_cast<const QWidget*>(QObject::parent());
    // The width only grows until a Reset; deleting the widest line does not narrow it.
    widest_ = std::max(widest_, view->fontMetrics().horizontalAdvance(line(row)));
}

void ListLinesModel::measure_longest(int first, int end) {
    // The longest few by their length alone; only those are measured.
    std::vector<std::pair<size_t, int>> longest; // (length, row), shortest first
    for (int row = first; row < end; ++row) {
        const size_t length = control_->items.stored_length(static_cast<size_t>(row));
        // Once 16 lines are kept, a line must beat the shortest, at the front. If they have 10 to
        // 25 bytes, one of 10 is passed over and one of 12 pushes the 10 out.
        if (longest.size() == MEASURED_LINES && length <= longest.front().first)
            continue;
        if (longest.size() == MEASURED_LINES)
            longest.erase(longest.begin());
        longest.insert(
            std::upper_bound(longest.begin(), longest.end(), std::make_pair(length, row)),
            {length, row});
    }
    for (const auto& [length, row] : longest)
        measure(row);
}

void ListLinesModel::changed(layer::ListChange change, int index) {
    switch (change) {
    case layer::ListChange::Reset:
        beginResetModel();
        // The view knows no rows after a Reset, whatever the items hold; flush announces them from
        // row 0 and then scrolls to the top.
        announced_ = 0;
        widest_ = 0;
        endResetModel();
        scroll_to_top_ = true;
        break;
    case layer::ListChange::Added:
        // One timer serves a whole run of additions: a thousand lines added in one go become a
        // single insertion of a thousand rows.
        if (!flush_pending_) {
            flush_pending_ = true;
            QTimer::singleShot(0, this, [this] { flush(); });
        }
        break;
    case layer::ListChange::Inserted:
        // Lines not yet announced are all at the end, behind this one.
        if (index < announced_) {
            beginInsertRows(QModelIndex(), index, index);
            ++announced_;
            endInsertRows();
            measure(index);
        }
        break;
    case layer::ListChange::Deleted:
        // A line deleted before it was announced was never a row of the view, so Qt is told
        // nothing.
        if (index < announced_) {
            beginRemoveRows(QModelIndex(), index, index);
            --announced_;
            endRemoveRows();
        }
        break;
    case layer::ListChange::Selected:
        break;
    }
}

void ListLinesModel::flush() {
    // The show event may get here before the timer does; the timer then finds no new lines unless
    // more were added.
    flush_pending_ = false;
    const int count = static_cast<int>(control_->items.size());
    // This cast holds only while the model's parent is a ListBoxView, which passes itself when it
    // makes the model.
    auto* view = static_cast<ListBoxView*>(QObject::parent());
    if (count > announced_) {
        // Measured before the rows are announced, so that the size hint is already right when the
        // view asks for it. With 5 rows announced and 8 items, rows 5 to 7 are new.
        measure_longest(announced_, count);
        beginInsertRows(QModelIndex(), announced_, count - 1);
        announced_ = count;
        endInsertRows();
        // The width to scroll may have grown: the views measure rows again.
        view->doItemsLayout();
    }
    if (scroll_to_top_) {
        scroll_to_top_ = false;
        view->scrollToTop();
        view->horizontalScrollBar()->setValue(0);
    }
    view->show_selection();
    // New lines can call for a scroll bar, which changes the height that whole rows take.
    view->place_again();
}

ListBoxView::ListBoxView(layer::Dialog* dialog, layer::Control* control, QWidget* parent)
    : QListView(parent), dialog_(dialog), control_(control),
      lines_(new ListLinesModel(control, this)) {
    // setModel also makes the selection model that is connected below, so it has to come first.
    setModel(lines_);
    setItemDelegate(new CaretDelegate(this));
    // Lets Qt take one row's size for all, which holds because data gives the same row_size for
    // each.
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setTextElideMode(Qt::ElideNone);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy((control->source->style & WS_VSCROLL) ? Qt::ScrollBarAsNeeded
                                                                     : Qt::ScrollBarAlwaysOff);
    if (!(control->source->style & WS_BORDER))
        setFrameStyle(QFrame::NoFrame);
    setAccessibleName(text_of(control->text));
    const int id = control->source->id;
    // The selection, not the current row: focus alone moves the current row.
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, [this, id] {
        if (following_)
            return;
        const QModelIndexList selected = selectionModel()->selectedIndexes();
        if (selected.isEmpty())
            show_selection(); // the list is never emptied by a click
        else if (selected.front().row() != control_->selection)
            layer::user_selected(dialog_, id, selected.front().row());
    });
    connect(this, &QListView::doubleClicked, this, [this, id](const QModelIndex& index) {
        layer::user_double_clicked(dialog_, id, index.row());
    });
}

void ListBoxView::model_changed(layer::ListChange change, int index) {
    const int caret_row = std::exchange(caret_row_, -1);
    if (change == layer::ListChange::Deleted && currentIndex().row() == index) {
        caret_row_ = index;
        caret_scroll_ = verticalScrollBar()->value();
    }
    following_ = true;
    lines_->changed(change, index);
    // A line put where the caret's line was deleted takes the caret back,
    // without the selection, and the list its place: the view had moved the
    // caret to a neighbour, and at the end of the list scrolled a line up.
    const bool replaced =
        change == layer::ListChange::Inserted && index == caret_row && index < lines_->rowCount();
    if (replaced)
        selectionModel()->setCurrentIndex(lines_->index(index), QItemSelectionModel::NoUpdate);
    // Ended here because show_selection sets and clears the flag itself.
    following_ = false;
    show_selection();
    // Comes last, since showing the selection may scroll the list.
    if (replaced)
        verticalScrollBar()->setValue(caret_scroll_);
}

void ListBoxView::show_selection() {
    following_ = true;
    const int row = control_->selection;
    // A selected line that is not announced yet counts as no selection here; flush calls this
    // again once it is a row.
    if (row >= 0 && row < lines_->rowCount()) {
        const QModelIndex index = lines_->index(row);
        // Nothing is set when the line is already current and selected, so that a repeated call
        // does not scroll the list back to it.
        if (currentIndex() != index || !selectionModel()->isSelected(index))
            selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    } else if (selectionModel()->hasSelection()) {
        // The caret stays where it is, as on a list without a selection.
        selectionModel()->clearSelection();
    }
    following_ = false;
}

int ListBoxView::whole_rows_height(int height) const {
    // At least 1, as it is divided by below.
    const int row = std::max(1, lines_->row_size().height());
    const int frame = 2 * frameWidth();
    int chrome = frame;
    const int rows_in = (height - frame) / row;
    // A vertical bar narrows the room for text, which can in turn bring in the horizontal bar.
    const bool vertical =
        verticalScrollBarPolicy() != Qt::ScrollBarAlwaysOff && lines_->rowCount() > rows_in;
    const int room =
        width() - frame -
        (vertical ? style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this) : 0);
    if (lines_->row_size().width() > room)
        chrome += style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    // For a height of 100, a frame of 2 in all and rows of 18 this gives 2 + 5 * 18 = 92; with a
    // horizontal bar of 16 it is 18 + 4 * 18 = 90. One row is kept even when none fits.
    return chrome + std::max(1, (height - chrome) / row) * row;
}

void ListBoxView::place(const QRect& rect) {
    wanted_ = rect;
    // Sets the new width first, because whole_rows_height reads width() to tell whether a
    // horizontal bar is needed.
    setGeometry(rect.x(), rect.y(), rect.width(), rect.height());
    setGeometry(rect.x(), rect.y(), rect.width(), whole_rows_height(rect.height()));
}

void ListBoxView::place_again() {
    // Until the first place the wanted rectangle is null and so not valid, and a flush leaves the
    // geometry alone.
    if (wanted_.isValid())
        place(wanted_);
}

QString ListBoxView::tooltip_at(const QPoint& at) const {
    const QModelIndex index = indexAt(at);
    const QString text = index.isValid() ? lines_->line(index.row()) : QString();
    if (fontMetrics().horizontalAdvance(text) + text_margins(this) > viewport()->width())
        return text;
    return {};
}

void ListBoxView::keyPressEvent(QKeyEvent* event) {
    if (event->matches(QKeySequence::Copy)) {
        // Copies the model's selected line, not the current row. Without a selection the clipboard
        // keeps its content, and the key still ends here.
        if (control_->selection >= 0)
            QApplication::clipboard()->setText(lines_->line(control_->selection));
        return;
    }
    if (event->key() == Qt::Key_Delete && event->modifiers() == Qt::NoModifier) {
        // Only reports the key; the row stays until the model sends a Deleted notice.
        layer::user_list_key(dialog_, control_->source->id, VK_DELETE);
        return;
    }
    QListView::keyPressEvent(event);
}

bool ListBoxView::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        // The whole line, for a line wider than the list shows.
        auto* help = static_cast<QHelpEvent*>(event);
        const QString text = tooltip_at(help->pos());
        if (!text.isEmpty())
            QToolTip::showText(help->globalPos(), text, viewport());
        else
            QToolTip::hideText();
        return true;
    }
    if (event->type() == QEvent::Show)
        lines_->flush();
    return QListView::viewportEvent(event);
}

QWidget* make_list_view(layer::Dialog* dialog, layer::Control& control, QWidget* parent) {
    return new ListBoxView(dialog, &control, parent);
}

void list_view_changed(layer::Control* control, layer::ListChange change, int index) {
    // A null view or a widget of another kind gives null here, and the notice is dropped.
    auto* view = dynamic_cast<ListBoxView*>(static_cast<QWidget*>(control->view));
    if (!view)
        return;
    view->model_changed(change, index);
}
