#pragma once

#include <QWidget>

// The notice of the no-team stack: the user is in no team and may create one or wait for an
// invitation.
class NoTeamView final : public QWidget {
    Q_OBJECT

public:
    explicit NoTeamView(QWidget* parent = nullptr);
};
