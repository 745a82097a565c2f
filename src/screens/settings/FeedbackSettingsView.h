#pragma once

#include "services/FeedbackData.h"

#include <QWidget>

class FeedbackService;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class SectionBox;
class SegmentedControl;
class Spinner;

// The feedback tab: the kind of message, the message itself and the send button. Checking,
// storing and reporting are the feedback service's; this view keeps only the kind and the text
// and shows the service's progress flag, error text and success flag.
class FeedbackSettingsView final : public QWidget {
    Q_OBJECT

public:
    explicit FeedbackSettingsView(QWidget* parent = nullptr);
    // The service must outlive the view.
    explicit FeedbackSettingsView(FeedbackService& service, QWidget* parent = nullptr);

    // Counter colour changes after this many characters; the counter shows "/ maxLength".
    static constexpr int warningLength = 800;
    static constexpr int maxLength = 1000;

    FeedbackType selectedType() const { return m_selectedType; }
    QString content() const;

    // Parts for tests and screenshots.
    SegmentedControl* typePicker() const { return m_typePicker; }
    QPlainTextEdit* editor() const { return m_editor; }
    QPushButton* sendButton() const { return m_sendButton; }
    QLabel* counterLabel() const { return m_counter; }
    QLabel* errorLabel() const { return m_error; }
    QLabel* sendLabel() const { return m_sendText; }
    QWidget* successSection() const { return m_successSection; }
    QLabel* typeFooterLabel() const;
    bool counterIsWarning() const { return m_counterWarning; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void build();
    SectionBox* buildTypeSection();
    SectionBox* buildContentSection();
    QWidget* buildSuccessSection();
    SectionBox* buildSendSection();
    QPushButton* buildSendButton();

    void clearStatus();
    void submitFeedback();
    void refresh();
    void refreshCounter();

    FeedbackService& m_service;
    FeedbackType m_selectedType = FeedbackType::feedback;

    SectionBox* m_typeSection = nullptr;
    SegmentedControl* m_typePicker = nullptr;
    QPlainTextEdit* m_editor = nullptr;
    QLabel* m_error = nullptr;
    QLabel* m_counter = nullptr;
    QWidget* m_successSection = nullptr;
    QPushButton* m_sendButton = nullptr;
    Spinner* m_spinner = nullptr;
    QLabel* m_sendIcon = nullptr;
    QLabel* m_sendText = nullptr;
    bool m_counterWarning = false;
};
