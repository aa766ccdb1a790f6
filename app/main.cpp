/*
 * Starts the program: builds the application under its own name, gives it its launcher name and
 * icon, then creates and runs the main form.
 */
#include "Unit1.h"
#include "app/Entry.h"
#include "app/Identity.h"

int main(int argc, char* argv[])
{
    TApplication App(argc, argv, ProgramName());
    SetProgramIdentity(App);
    return ApplicationEntry(Form1);
}
