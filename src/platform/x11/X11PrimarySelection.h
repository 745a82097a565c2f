#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <chrono>
#include <optional>

class X11SelectionConnection;

// The PRIMARY selection of the application in front: what terminals and many toolkits
// publish when text is selected. It is used only when its owner is the same X client as
// the active window; a PRIMARY left behind by another application is never taken for the
// user's current selection.
class X11PrimarySelection final {
public:
    // `selections` must outlive this object.
    explicit X11PrimarySelection(X11SelectionConnection* selections);

    // Nothing when PRIMARY has no owner, belongs to another client than the active window,
    // holds only white space, or its owner does not answer within `timeout`.
    QCoro::Task<std::optional<QString>> readFromActiveWindow(
        std::chrono::milliseconds timeout = std::chrono::milliseconds(300));

private:
    X11SelectionConnection* m_selections;
};
