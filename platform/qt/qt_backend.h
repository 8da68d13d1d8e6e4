// The Qt 6 Widgets backend: real windows that show the dialog model and turn
// the user's clicks and keys into the model's input calls.
#pragma once

#include "platform/dialog_model.h"
#include "platform/qt/dialog_units.h"

#include <QFont>
#include <QString>
#include <chrono>
#include <memory>

class QWidget;
class HelpViewer;

class QtBackend : public layer::Backend {
  public:
    // Needs the QApplication to exist. display_name names the program to the
    // user, as the caption of a box that has none.
    explicit QtBackend(QString display_name);
    ~QtBackend() override;

    // The font of every dialog, and its base units on this screen.
    static QFont dialog_font();
    const BaseUnits& base_units() const { return units_; }
    // The help viewer once show_help has opened it, else nullptr.
    HelpViewer* help_viewer() const { return help_.get(); }

    void dialog_created(layer::Dialog* dialog) override;
    void dialog_shown(layer::Dialog* dialog) override;
    void dialog_destroyed(layer::Dialog* dialog) override;
    void text_changed(layer::Dialog* dialog, layer::Control* control) override;
    void check_changed(layer::Dialog* dialog, layer::Control* control) override;
    void enabled_changed(layer::Dialog* dialog, layer::Control* control) override;
    void list_changed(layer::Dialog* dialog, layer::Control* control, layer::ListChange change,
                      int index) override;
    void wait_for_input(layer::Dialog* top) override;
    void poll_input() override;
    void poll_input_aside() override;
    int message_box(layer::Dialog* owner, const char* text, const char* caption,
                    UINT style) override;
    bool open_file_name(const OPENFILENAME* ofn, std::string* chosen) override;
    void show_help(layer::Dialog* owner, const std::string& file, UINT command,
                   const std::string& key) override;
    int run_program(const std::vector<std::string>& argv) override;
    void beep(UINT type) override;
    void cursor_changed(bool wait) override;
    void repaint(layer::Dialog* dialog) override;

  private:
    QString display_name_;
    BaseUnits units_;
    std::chrono::steady_clock::time_point last_pump_{};
    std::unique_ptr<HelpViewer> help_;
    bool wait_cursor_ = false;
};

// The window of a dialog and the widget of a control, for tests and tools.
QWidget* window_of(const layer::Dialog* dialog);
QWidget* widget_of(const layer::Control* control);
