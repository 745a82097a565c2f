#pragma once

#include <QWidget>

class AuthService;
class QLabel;
class QLineEdit;
class QMessageBox;
class QPushButton;
class FormField;
class Spinner;

enum class AuthMode { login, passwordReset };

// The login screen: signs in, creates an account from the same two fields, or asks for a
// password-reset e-mail. The account service does the work and owns the progress flag and the
// error text; this screen decides which buttons are enabled and shows what the service
// publishes. It is Japanese in every interface language.
class AuthView final : public QWidget {
    Q_OBJECT

public:
    explicit AuthView(QWidget* parent = nullptr);
    // The service must outlive the view.
    explicit AuthView(AuthService& service, QWidget* parent = nullptr);

    AuthMode mode() const { return m_mode; }
    QString email() const;
    QString password() const;
    bool isFormValid() const;
    bool canCreateAccount() const;

    // Parts for tests and screenshots.
    QLineEdit* emailField() const { return m_emailField; }
    QLineEdit* passwordField() const { return m_passwordField; }
    QPushButton* mainButton() const { return m_mainButton; }
    QLabel* mainButtonLabel() const { return m_mainLabel; }
    Spinner* mainButtonSpinner() const { return m_spinner; }
    QPushButton* createAccountButton() const { return m_createAccountButton; }
    QPushButton* forgotPasswordButton() const { return m_forgotButton; }
    QPushButton* backToLoginButton() const { return m_backButton; }
    QLabel* errorBox() const { return m_errorBox; }
    QLabel* modeTitle() const { return m_modeTitle; }
    // The notice alert while it is shown, else nullptr.
    QMessageBox* alert() const;

private:
    void build();
    QWidget* buildHeader();
    QWidget* buildFields();
    QWidget* buildMainButton();
    QWidget* buildLinks();

    void submitFromReturn();
    void submit();
    void createAccount();
    void switchMode(AuthMode mode);
    void showNotice(const QString& message);
    void refresh();

    AuthService& m_auth;
    AuthMode m_mode = AuthMode::login;
    QString m_alertMessage;
    // The error box hides the service's text after a mode switch until the service
    // publishes a new one.

    QLabel* m_modeTitle = nullptr;
    QLineEdit* m_emailField = nullptr;
    QLineEdit* m_passwordField = nullptr;
    FormField* m_passwordRow = nullptr;
    QLabel* m_errorBox = nullptr;
    QPushButton* m_mainButton = nullptr;
    QLabel* m_mainLabel = nullptr;
    Spinner* m_spinner = nullptr;
    QPushButton* m_createAccountButton = nullptr;
    QPushButton* m_forgotButton = nullptr;
    QPushButton* m_backButton = nullptr;
};
