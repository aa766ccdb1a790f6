#pragma once

#include <QString>

class TForm;
struct TPublished;

// Reads a form definition in the text syntax
//     object Form1: TForm1
//       Left = 192
//       Caption = 'Form1'
//       OnDestroy = FormDestroy
//       object Button1: TButton ... end
//     end
// into Form: the root's properties go to the form; every nested object is
// created (owned by the form, parented to the object around it), named,
// given its properties in the order written, and stored in the published
// field of its name. Handlers are bound through Published. Any unknown
// class, property, value or handler raises EReadError naming the line.
void ReadFormDefinition(TForm* Form, const QString& Path, const TPublished& Published);

// The same, from text already in memory; Origin names it in messages.
void ReadFormDefinitionText(TForm* Form, const QString& Text, const QString& Origin, const TPublished& Published);
