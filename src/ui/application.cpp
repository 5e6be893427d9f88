#include "ui/application.h"

#include "rtl/rtl.h"
#include "ui/form.h"

#include <QFileInfo>
#include <QFont>
#include <QMessageBox>

#include <algorithm>
#include <new>

TApplication* Application = nullptr;

namespace {
// QApplication keeps a reference to argc and the argv array for its whole life.
int qtArgc = 1;
char* qtArgv[2] = {nullptr, nullptr};

int& OnlyProgramName(const char* argv0)
{
    qtArgv[0] = const_cast<char*>(argv0 ? argv0 : "procbench");
    qtArgc = 1;
    return qtArgc;
}
} // namespace

TApplication::TApplication(const char* argv0)
    : QApplication(OnlyProgramName(argv0), qtArgv)
{
    Application = this;
    Title = QFileInfo(applicationFilePath()).completeBaseName();
    if (Title.isEmpty())
        Title = QFileInfo(QString::fromLocal8Bit(qtArgv[0])).completeBaseName();
    setQuitOnLastWindowClosed(false);
    // Failures the widgets catch at their own event handlers are reported like any other.
    rtl::SetExceptionHandler([](std::exception_ptr error) {
        if (Application)
            Application->HandleException(error);
    });
    // The layouts are designed in Tahoma; where it is missing, faces of about its width keep the
    // captions inside their buttons.
    QFont::insertSubstitutions(QStringLiteral("Tahoma"),
                               {QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans Condensed")});
}

TApplication::~TApplication()
{
    // Owned forms go first, newest first, while Qt is still there to close their windows.
    while (!forms_.empty())
        delete forms_.back();
    if (Application == this) {
        Application = nullptr;
        rtl::SetExceptionHandler(nullptr);
    }
}

void TApplication::Run()
{
    if (mainForm_) {
        mainForm_->show();
        exec();
    }
}

void TApplication::InsertForm(TForm* form)
{
    forms_.push_back(form);
}

void TApplication::RemoveForm(TForm* form)
{
    forms_.erase(std::remove(forms_.begin(), forms_.end(), form), forms_.end());
    if (mainForm_ == form)
        mainForm_ = nullptr;
}

void TApplication::Dispatch(const std::function<void()>& work)
{
    try {
        work();
    } catch (...) {
        HandleException(std::current_exception());
    }
}

void TApplication::HandleException(std::exception_ptr error)
{
    const QString message = ExceptionMessage(error);
    try {
        if (OnException)
            OnException(message);
        else
            ShowException(message);
    } catch (...) {
        // A failing report must not take the program down with it.
    }
}

void TApplication::ShowException(const QString& message)
{
    // The box belongs to the window the command came from. With no keyboard focus anywhere (a
    // Wayland compositor gives none before the user types; a screen reader's press needs none)
    // there is no active window: the modal dialog or the main form stands in.
    QWidget* parent = activeWindow();
    if (!parent)
        parent = activeModalWidget();
    if (!parent)
        parent = mainForm_;
    QMessageBox box(QMessageBox::Critical, Title, ExceptionMessageText(message), QMessageBox::Ok, parent);
    // Messages carry paths and user text: never taken for markup.
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

QString ExceptionMessageText(const QString& message)
{
    if (!message.isEmpty() && message.back() > QLatin1Char('.'))
        return message + QLatin1Char('.');
    return message;
}

QString ExceptionMessage(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const rtl::Exception& e) {
        return e.Message;
    } catch (const std::bad_alloc&) {
        return QStringLiteral("Out of memory");
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("Unknown exception");
    }
}
