#pragma once

#include <QString>
#include <memory>

// The modal windows the program opens. Tests and benchmarks install their
// own service on the application object so that nothing blocks on a modal
// window; the program always gets the real one.
class TDialogService
{
public:
    virtual ~TDialogService();
    // True for OK (Value holds the text entered), false for Cancel.
    virtual bool InputQuery(const QString& ACaption, const QString& APrompt, QString& Value) = 0;
    virtual void ShowError(const QString& ACaption, const QString& AMessage) = 0;
};

std::unique_ptr<TDialogService> CreateRealDialogService();

// A modal dialog with a prompt and one line of text. InputBox returns the
// text, or ADefault when cancelled; InputQuery tells OK from Cancel.
QString InputBox(const QString& ACaption, const QString& APrompt, const QString& ADefault);
bool InputQuery(const QString& ACaption, const QString& APrompt, QString& Value);
