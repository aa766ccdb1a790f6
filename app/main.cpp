#include "Unit1.h"
#include "app/Entry.h"

int main(int argc, char* argv[])
{
    TApplication App(argc, argv);
    return ApplicationEntry(Form1);
}
