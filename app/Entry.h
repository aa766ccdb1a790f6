#pragma once

#include "vcl/Forms.h"

// The program's entry: create the main form, run the loop, and be the last
// place an escaping exception is shown. Returns 0 on every path.
template <class TMainForm>
int ApplicationEntry(TMainForm*& MainForm)
{
    try {
        Application->Initialize();
        Application->CreateForm(MainForm);
        Application->Run();
    } catch (Exception& exception) {
        Application->ShowException(&exception);
    } catch (...) {
        // A foreign exception carries nothing we can show.
        try {
            throw Exception(QString());
        } catch (Exception& exception) {
            Application->ShowException(&exception);
        }
    }
    return 0;
}
