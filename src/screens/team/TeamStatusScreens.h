#pragma once

class QWidget;

// The two screens of the team tab that show no team: the loading screen and the notice that
// login is required. Both fill the width and are at least 200 high.
namespace TeamStatusScreens {

QWidget* loading(QWidget* parent);
QWidget* loginRequired(QWidget* parent);

} // namespace TeamStatusScreens
