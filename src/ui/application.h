#pragma once
// The application object: owns the forms it is given, runs the message loop, and reports every
// exception that leaves a click handler in a message box instead of letting it reach Qt.

#include <QApplication>
#include <QString>

#include <exception>
#include <functional>
#include <vector>

class TForm;

class TApplication : public QApplication {
    Q_OBJECT
public:
    // The program takes no command line: only the executable's name is handed to Qt.
    explicit TApplication(const char* argv0);
    ~TApplication() override;

    // Nothing to set up before the forms are created; kept for the program's start-up sequence.
    void Initialize() {}
    // Creates a form owned by this object; the first one created becomes the main form.
    template <class T>
    void CreateForm(T*& reference)
    {
        reference = new T(this);
        if (!mainForm_)
            mainForm_ = reference;
    }
    // Shows the main form and processes messages until it is closed.
    void Run();

    TForm* MainForm() const { return mainForm_; }
    // The forms it owns, oldest first.
    const std::vector<TForm*>& Forms() const { return forms_; }

    // Runs one piece of user-triggered work; an exception leaving it is reported, not rethrown.
    void Dispatch(const std::function<void()>& work);
    void HandleException(std::exception_ptr error);
    // Shows the default report: a critical message box captioned with Title.
    void ShowException(const QString& message);

    // No effect here: the window manager gives each top-level window its own task-bar entry.
    bool MainFormOnTaskBar = false;
    QString Title;
    // When set, takes the report in place of the message box (tests use it).
    std::function<void(const QString& message)> OnException;

private:
    friend class TForm;
    void InsertForm(TForm* form);
    void RemoveForm(TForm* form);

    std::vector<TForm*> forms_;
    TForm* mainForm_ = nullptr;
};

// The one application object of the process (set while it exists).
extern TApplication* Application;

// The text of the default report: the message, with a full stop added when its last character sorts
// after ".".
QString ExceptionMessageText(const QString& message);
// The message an exception carries.
QString ExceptionMessage(std::exception_ptr error);
