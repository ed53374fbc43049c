#pragma once
class QMessageBox;
class QWidget;

// Why quitting or closing the window was refused: a short alert naming what still runs. The rule
// itself is the window delegate's; this only explains it.
namespace QuitRefusal {

enum class Activity { scan, cleanup, other };

// Opens the alert in the window's look, window-modal on `window` (application-modal without one),
// and returns it; it deletes itself when closed.
QMessageBox* show(QWidget* window, Activity activity);

} // namespace QuitRefusal
