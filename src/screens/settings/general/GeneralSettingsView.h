#pragma once

#include "screens/settings/general/GeneralTabServices.h"

#include <QWidget>

class AccountSection;
class FormPage;
class PromptEditorSection;
class ReplySettingsNames;
class ReplySettingsPickers;
class SoundSettingsSection;
class UpdateSettingsSection;

// The general tab of the settings window: one scrolling form of the language, tone, names,
// custom prompt, sound, updates, help, account and legal sections.
class GeneralSettingsView final : public QWidget {
    Q_OBJECT

public:
    // `services.model` is required; everything in `services` must outlive the view.
    explicit GeneralSettingsView(GeneralTabServices services, QWidget* parent = nullptr);

    // The sound, updates and account sections are null until they are built (see
    // GeneralTabServices::buildLowerSectionsAfterPaint).
    FormPage* form() const { return m_form; }
    ReplySettingsPickers* pickers() const { return m_pickers; }
    ReplySettingsNames* names() const { return m_names; }
    PromptEditorSection* promptEditor() const { return m_prompt; }
    SoundSettingsSection* sound() const { return m_sound; }
    UpdateSettingsSection* updates() const { return m_updates; }
    AccountSection* account() const { return m_account; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildLowerSections();

    GeneralTabServices m_services;
    FormPage* m_form;
    ReplySettingsPickers* m_pickers;
    ReplySettingsNames* m_names;
    PromptEditorSection* m_prompt;
    SoundSettingsSection* m_sound = nullptr;
    UpdateSettingsSection* m_updates = nullptr;
    AccountSection* m_account = nullptr;
};
