// The list box on the screen: a view over the lines the dialog model holds,
// which keeps no line of its own, so that a list of a million lines opens,
// scrolls and jumps at once. Every row is as high as the next, and the
// width to scroll is found from a few of the longest lines.
#pragma once

#include "platform/dialog_model.h"

#include <QAbstractListModel>
#include <QListView>
#include <vector>

// The model's lines as Qt sees them. Lines the dialog model adds at the end
// are announced together, once the event loop runs or the view needs them,
// not one at a time.
class ListLinesModel : public QAbstractListModel {
  public:
    ListLinesModel(const layer::Control* control, QObject* parent);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    // The dialog model changed the lines.
    void changed(layer::ListChange change, int index);
    // Announces the lines added at the end that the view does not know yet.
    void flush();

    // One row's size: the height of a line of text, and the width of the
    // widest line measured.
    QSize row_size() const;
    QString line(int row) const;

  private:
    void measure(int row);
    void measure_longest(int first, int end);

    const layer::Control* control_;
    int announced_ = 0; // the rows the view knows
    int widest_ = 0;    // pixels
    bool flush_pending_ = false;
    bool scroll_to_top_ = false;
};

class ListBoxView : public QListView {
  public:
    ListBoxView(layer::Dialog* dialog, layer::Control* control, QWidget* parent);

    ListLinesModel* lines() const { return lines_; }
    // What the dialog model did to the lines.
    void model_changed(layer::ListChange change, int index);
    // The model's selection is the view's: shown again after every change.
    void show_selection();
    // Places the list in rect, as high as the whole rows that fit in it.
    void place(const QRect& rect);
    // The height for whole rows within height, scroll bars and frame included.
    int whole_rows_height(int height) const;
    // Places the list again where it was placed, once its lines have changed.
    void place_again();
    // The tooltip of the line at a point of the viewport: the whole line
    // when the list is too narrow for it, else none.
    QString tooltip_at(const QPoint& at) const;

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool viewportEvent(QEvent* event) override;

  private:
    layer::Dialog* dialog_;
    layer::Control* control_;
    ListLinesModel* lines_;
    QRect wanted_;
    // The view follows the model: what it selects meanwhile is no user's click.
    bool following_ = false;
    // The row of a deleted line that held the caret, until a line is put in
    // its place (the results dialog replaces a deleted file's line so), or
    // -1; and where the list was scrolled to then.
    int caret_row_ = -1;
    int caret_scroll_ = 0;
};

QWidget* make_list_view(layer::Dialog* dialog, layer::Control& control, QWidget* parent);
// What the dialog model did to the lines of control's view.
void list_view_changed(layer::Control* control, layer::ListChange change, int index);
