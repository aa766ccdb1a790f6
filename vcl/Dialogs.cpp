#include "vcl/Dialogs.h"

#include "vcl/Forms.h"

#include <QApplication>
#include <QInputDialog>
#include <QMessageBox>
#include <QPointer>

TDialogService::~TDialogService() = default;

namespace {

QWidget* DialogParent()
{
    if (QWidget* Active = QApplication::activeWindow())
        return Active;
    if (Application && Application->MainForm())
        return Application->MainForm()->Handle();
    return nullptr;
}

// Hands the keyboard back to the window the dialog was asked from. Most
// window managers do so themselves; without one (a bare X server, a kiosk
// session) the keyboard would otherwise belong to no window at all, and a
// user working by keyboard could go no further.
void ReturnFocus(const QPointer<QWidget>& Parent)
{
    if (Parent && Parent->isVisible())
        Parent->activateWindow();
}

class TRealDialogService : public TDialogService
{
public:
    bool InputQuery(const QString& ACaption, const QString& APrompt, QString& Value) override
    {
        const QPointer<QWidget> Parent = DialogParent();
        QInputDialog Dialog(Parent);
        Dialog.setObjectName(QStringLiteral("InputQuery"));
        if (Parent)
            Dialog.setFont(Parent->font());
        Dialog.setWindowTitle(ACaption);
        Dialog.setLabelText(APrompt);
        Dialog.setTextValue(Value);
        Dialog.setInputMode(QInputDialog::TextInput);
        const bool Accepted = Dialog.exec() == QDialog::Accepted;
        ReturnFocus(Parent);
        if (!Accepted)
            return false;
        Value = Dialog.textValue();
        return true;
    }

    void ShowError(const QString& ACaption, const QString& AMessage) override
    {
        const QPointer<QWidget> Parent = DialogParent();
        QMessageBox Box(QMessageBox::Critical, ACaption, AMessage, QMessageBox::Ok, Parent);
        Box.setObjectName(QStringLiteral("ErrorBox"));
        if (Parent)
            Box.setFont(Parent->font());
        Box.exec();
        ReturnFocus(Parent);
    }
};

TDialogService& Service()
{
    return *Application->DialogService();
}

}  // namespace

std::unique_ptr<TDialogService> CreateRealDialogService()
{
    return std::make_unique<TRealDialogService>();
}

QString InputBox(const QString& ACaption, const QString& APrompt, const QString& ADefault)
{
    QString Value = ADefault;
    return Service().InputQuery(ACaption, APrompt, Value) ? Value : ADefault;
}

bool InputQuery(const QString& ACaption, const QString& APrompt, QString& Value)
{
    QString Entered = Value;
    if (!Service().InputQuery(ACaption, APrompt, Entered))
        return false;
    Value = Entered;
    return true;
}
