#pragma once

#include <QString>
#include <QWidget>

#include <vector>

// The explanation of the six reply tones: an icon and one sentence each. The names and
// sentences are Japanese in every interface language.
class ToneHelpContent final : public QWidget {
    Q_OBJECT

public:
    struct ToneDescription {
        QString tone;
        QString icon;
        QString description;
    };

    explicit ToneHelpContent(QWidget* parent = nullptr);

    // The fixed table, in the order of the reply tones.
    static const std::vector<ToneDescription>& toneDescriptions();
};
