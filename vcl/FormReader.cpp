/*
 * Builds a form from a text definition made of nested "object Name: Class ... end" blocks holding
 * "Property = value" lines. TParser splits the text into identifiers, integers, quoted strings and
 * one-character symbols, and records the line each starts on. TReader walks the blocks: the
 * outermost block is the form itself, and each inner block creates a control from a fixed class
 * table. It then sets the control's parent, name and published form field, applies properties, and
 * binds "On" events to the form's published methods by name. Every error becomes an EReadError of
 * the form "origin(line): message". Pictures are read from the folder of the origin.
 */
#include "vcl/FormReader.h"

#include "vcl/ExtCtrls.h"
#include "vcl/Forms.h"
#include "vcl/StdCtrls.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <climits>
#include <cstdlib>
#include <functional>
#include <map>

namespace {

// Text holds an identifier's, string's or symbol's characters; Int is set only for Integer. Line
// is where the token starts, or where the text ran out for End.
struct TToken
{
    enum TKind { End, Ident, Integer, String, Symbol } Kind = End;
    QString Text;
    qint64 Int = 0;
    int Line = 0;
};

// Int is used for Integer, Text for String and Ident, and Items for a Set's identifiers.
struct TValue
{
    enum TKind { Integer, String, Ident, Set } Kind = Integer;
    qint64 Int = 0;
    QString Text;
    QStringList Items;
};

class TParser
{
public:
    TParser(const QString& Text, const QString& Origin)
        : FText(Text)
        , FOrigin(Origin)
    {
        // Reads the first token, so Token() is valid before any other call.
        Next();
    }

    const TToken& Token() const { return FToken; }

    [[noreturn]] void Error(const QString& Message) const { ErrorAt(FToken.Line, Message); }

    // For errors found after the statement's tokens are consumed, when the
    // current token may already be on a later line.
    [[noreturn]] void ErrorAt(int Line, const QString& Message) const
    {
        // One arg() call: an origin containing "%1" must stay as it is.
        throw EReadError(QStringLiteral("%1(%2): %3").arg(FOrigin, QString::number(Line), Message));
    }

    void Next()
    {
        SkipBlanks();
        // A fresh token makes End carry empty text and the line where the text ran out.
        FToken = TToken();
        FToken.Line = FLine;
        if (FPos >= FText.size())
            return;
        const QChar C = FText[FPos];
        // '.' belongs to identifiers, so "Font.Height" arrives as one property name.
        if (C.isLetter() || C == QLatin1Char('_')) {
            const int Start = FPos;
            while (FPos < FText.size() && (FText[FPos].isLetterOrNumber() || FText[FPos] == QLatin1Char('_') || FText[FPos] == QLatin1Char('.')))
                ++FPos;
            FToken.Kind = TToken::Ident;
            FToken.Text = FText.mid(Start, FPos - Start);
        } else if (C.isDigit() || C == QLatin1Char('-')) {
            const int Start = FPos;
            ++FPos;
            while (FPos < FText.size() && FText[FPos].isDigit())
                ++FPos;
            bool Ok = false;
            FToken.Int = FText.mid(Start, FPos - Start).toLongLong(&Ok);
            if (!Ok)
                Error(QStringLiteral("Invalid number"));
            FToken.Kind = TToken::Integer;
        } else if (C == QLatin1Char('\'') || C == QLatin1Char('#')) {
            FToken.Kind = TToken::String;
            FToken.Text = ReadString();
        } else {
            // Any other character, such as '=', ':', '[' or '+', is a one-character symbol.
            FToken.Kind = TToken::Symbol;
            FToken.Text = C;
            ++FPos;
        }
    }

    bool IsSymbol(QChar C) const { return FToken.Kind == TToken::Symbol && FToken.Text == C; }
    bool IsKeyword(const char* Word) const
    {
        // Keywords match regardless of case, so "OBJECT" and "End" are accepted.
        return FToken.Kind == TToken::Ident && FToken.Text.compare(QLatin1String(Word), Qt::CaseInsensitive) == 0;
    }

    void ExpectSymbol(QChar C)
    {
        if (!IsSymbol(C))
            Error(QStringLiteral("'%1' expected").arg(C));
        Next();
    }

    QString ExpectIdent()
    {
        if (FToken.Kind != TToken::Ident)
            Error(QStringLiteral("Identifier expected"));
        QString Text = FToken.Text;
        Next();
        return Text;
    }

    TValue ReadValue()
    {
        TValue Value;
        switch (FToken.Kind) {
        case TToken::Integer:
            Value.Kind = TValue::Integer;
            Value.Int = FToken.Int;
            Next();
            return Value;
        case TToken::String:
            Value.Kind = TValue::String;
            Value.Text = FToken.Text;
            Next();
            // Long strings continue on the next line after a '+'.
            while (IsSymbol(QLatin1Char('+'))) {
                Next();
                if (FToken.Kind != TToken::String)
                    Error(QStringLiteral("String expected"));
                Value.Text += FToken.Text;
                Next();
            }
            return Value;
        case TToken::Ident:
            Value.Kind = TValue::Ident;
            Value.Text = ExpectIdent();
            return Value;
        case TToken::Symbol:
            // A set is a bracketed list of identifiers separated by commas; "[]" gives an empty
            // set.
            if (IsSymbol(QLatin1Char('['))) {
                Value.Kind = TValue::Set;
                Next();
                while (!IsSymbol(QLatin1Char(']'))) {
                    Value.Items << ExpectIdent();
                    if (IsSymbol(QLatin1Char(',')))
                        Next();
                    else if (!IsSymbol(QLatin1Char(']')))
                        Error(QStringLiteral("',' or ']' expected"));
                }
                Next();
                return Value;
            }
            break;
        case TToken::End:
            break;
        }
        // Reached for the end of the text and for any symbol other than '['.
        Error(QStringLiteral("Property value expected"));
    }

private:
    void SkipBlanks()
    {
        while (FPos < FText.size()) {
            const QChar C = FText[FPos];
            // Only '\n' advances the line count; '\r' is skipped as a blank.
            if (C == QLatin1Char('\n')) {
                ++FLine;
                ++FPos;
            } else if (C.isSpace() || C == QChar(0xFEFF)) {
                ++FPos;
            } else {
                break;
            }
        }
    }

    // 'text' with '' for a quote, and #nnn for a character by code, joined.
    QString ReadString()
    {
        // Joins quoted parts and character codes written next to each other: 'it''s'#10'x' gives
        // "it's", a line feed, then "x".
        QString Result;
        for (;;) {
            if (FPos < FText.size() && FText[FPos] == QLatin1Char('\'')) {
                ++FPos;
                for (;;) {
                    // A quoted part must close on its own line.
                    if (FPos >= FText.size() || FText[FPos] == QLatin1Char('\n'))
                        Error(QStringLiteral("Unterminated string"));
                    if (FText[FPos] == QLatin1Char('\'')) {
                        // Two quotes in a row stand for one quote and do not close the part.
                        if (FPos + 1 < FText.size() && FText[FPos + 1] == QLatin1Char('\'')) {
                            Result += QLatin1Char('\'');
                            FPos += 2;
                            continue;
                        }
                        ++FPos;
                        break;
                    }
                    Result += FText[FPos++];
                }
            } else if (FPos < FText.size() && FText[FPos] == QLatin1Char('#')) {
                ++FPos;
                const int Start = FPos;
                while (FPos < FText.size() && FText[FPos].isDigit())
                    ++FPos;
                bool Ok = false;
                const uint Code = FText.mid(Start, FPos - Start).toUInt(&Ok);
                // A '#' without digits fails toUInt, and codes above U+10FFFF are refused.
                if (!Ok || Code > 0x10FFFF)
                    Error(QStringLiteral("Invalid character code"));
                const char32_t Char = Code;
                Result += QString::fromUcs4(&Char, 1);
            } else {
                // Stops at the first character that continues no part, leaving it for the next
                // token.
                return Result;
            }
        }
    }

    QString FText;
    QString FOrigin;
    int FPos = 0;
    int FLine = 1;
    TToken FToken;
};

using TFactory = std::function<TComponent*(TComponent* Owner)>;

// Built once, on first call. A class name must match a key exactly, since the map compares
// case-sensitively. Each factory creates the control with the given owner.
const std::map<QString, TFactory>& Classes()
{
    static const std::map<QString, TFactory> Map = {
        {QStringLiteral("TButton"), [](TComponent* O) -> TComponent* { return new TButton(O); }},
        {QStringLiteral("TImage"), [](TComponent* O) -> TComponent* { return new TImage(O); }},
        {QStringLiteral("TLabel"), [](TComponent* O) -> TComponent* { return new TLabel(O); }},
        {QStringLiteral("TPanel"), [](TComponent* O) -> TComponent* { return new TPanel(O); }},
    };
    return Map;
}

class TReader
{
public:
    // Form is not owned. Published is kept by reference and must outlive the reader.
    TReader(TForm* Form, const QString& Text, const QString& Origin, const QString& Folder, const TPublished& Published)
        : FForm(Form)
        , FParser(Text, Origin)
        , FFolder(Folder)
        , FPublished(Published)
    {
    }

    void Read()
    {
        // A null container marks the outermost object as the form itself.
        ReadObject(nullptr);
        if (FParser.Token().Kind != TToken::End)
            FParser.Error(QStringLiteral("Text after the final 'end'"));
    }

private:
    void ReadObject(TWinControl* Container)
    {
        if (!FParser.IsKeyword("object"))
            FParser.Error(QStringLiteral("'object' expected"));
        const int ObjectLine = FParser.Token().Line;
        // Failures while creating and naming are reported on the object's own line.
        FLine = ObjectLine;
        FParser.Next();
        const QString Name = FParser.ExpectIdent();
        FParser.ExpectSymbol(QLatin1Char(':'));
        const QString ClassName = FParser.ExpectIdent();

        TComponent* Component = nullptr;
        // The outermost object's class name is read but not used to create anything.
        if (!Container) {
            Component = FForm;
        } else {
            const auto Found = Classes().find(ClassName);
            if (Found == Classes().end())
                Fail(QStringLiteral("Class %1 not found").arg(ClassName));
            // Every control is owned by the form, whatever its nesting, while its parent is the
            // enclosing control.
            Component = Found->second(FForm);
            if (auto* Control = dynamic_cast<TControl*>(Component))
                Control->SetParent(Container);
        }
        // An Exception from naming or field assignment is turned into an EReadError at the
        // object's line.
        try {
            Component->SetName(Name);
            // Only inner objects are assigned to published fields; the form itself has none.
            if (Container)
                AssignField(Name, Component);
        } catch (const Exception& E) {
            Fail(E.Message);
        }

        while (!FParser.IsKeyword("end")) {
            // Where the text ran out says nothing; the object left open does.
            if (FParser.Token().Kind == TToken::End)
                FParser.ErrorAt(ObjectLine, QStringLiteral("'end' expected to close object %1").arg(Name));
            if (FParser.IsKeyword("object")) {
                // Only a windowed control may contain other objects.
                auto* Win = dynamic_cast<TWinControl*>(Component);
                if (!Win)
                    FParser.Error(QStringLiteral("%1 cannot hold other controls").arg(Name));
                ReadObject(Win);
                continue;
            }
            const int PropertyLine = FParser.Token().Line;
            const QString Property = FParser.ExpectIdent();
            FParser.ExpectSymbol(QLatin1Char('='));
            const TValue Value = FParser.ReadValue();
            // FLine is set after the value is read, because ReadValue may already have moved to a
            // later line.
            FLine = PropertyLine;
            try {
                SetProperty(Component, Property, Value);
            } catch (const EReadError&) {
                throw;
            } catch (const Exception& E) {
                Fail(E.Message);
            }
        }
        // Consumes the 'end', so the caller sees the token after it.
        FParser.Next();
    }

    void AssignField(const QString& Name, TComponent* Component)
    {
        for (const TPublishedField& Field : FPublished.Fields) {
            // Names match regardless of case, and the first match wins. An object with no matching
            // field is not an error.
            if (Field.Name.compare(Name, Qt::CaseInsensitive) == 0) {
                Field.Assign(FForm, Component);
                return;
            }
        }
    }

    [[noreturn]] void Fail(const QString& Message) const { FParser.ErrorAt(FLine, Message); }

    [[noreturn]] void Unsupported(const TComponent* Component, const QString& Property) const
    {
        Fail(QStringLiteral("Property %1.%2 does not exist or has an unsupported value").arg(Component->Name(), Property));
    }

    int Int(const TValue& Value, const TComponent* C, const QString& P) const
    {
        // The value must be an integer that fits in an int; -1 and 2147483647 pass, 2147483648
        // does not.
        if (Value.Kind != TValue::Integer || Value.Int < INT_MIN || Value.Int > INT_MAX)
            Unsupported(C, P);
        return int(Value.Int);
    }

    bool Bool(const TValue& Value, const TComponent* C, const QString& P) const
    {
        // Only the identifiers True and False are accepted, in any case.
        if (Value.Kind == TValue::Ident && Value.Text.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0)
            return true;
        if (Value.Kind == TValue::Ident && Value.Text.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0)
            return false;
        Unsupported(C, P);
    }

    QString Str(const TValue& Value, const TComponent* C, const QString& P) const
    {
        if (Value.Kind != TValue::String)
            Unsupported(C, P);
        return Value.Text;
    }

    bool IsIdent(const TValue& Value, const char* Text) const
    {
        return Value.Kind == TValue::Ident && Value.Text.compare(QLatin1String(Text), Qt::CaseInsensitive) == 0;
    }

    void SetProperty(TComponent* C, const QString& P, const TValue& V)
    {
        // Every property starting with "On" is taken as an event. Property names compare
        // case-sensitively, unlike the keywords.
        if (P.startsWith(QLatin1String("On"))) {
            BindHandler(C, P, V);
            return;
        }
        auto* Control = dynamic_cast<TControl*>(C);
        auto* Win = dynamic_cast<TWinControl*>(C);
        auto* Form = dynamic_cast<TForm*>(C);
        auto* Image = dynamic_cast<TImage*>(C);

        if (Control && P == QLatin1String("Left")) Control->SetLeft(Int(V, C, P));
        else if (Control && P == QLatin1String("Top")) Control->SetTop(Int(V, C, P));
        else if (Control && P == QLatin1String("Width")) Control->SetWidth(Int(V, C, P));
        else if (Control && P == QLatin1String("Height")) Control->SetHeight(Int(V, C, P));
        else if (Form && P == QLatin1String("ClientWidth")) Form->SetWidth(Int(V, C, P) + TForm::FrameWidth);
        else if (Form && P == QLatin1String("ClientHeight")) Form->SetHeight(Int(V, C, P) + TForm::FrameHeight);
        else if (Control && P == QLatin1String("Caption")) Control->SetCaption(Str(V, C, P));
        else if (Control && P == QLatin1String("Visible")) Control->SetVisible(Bool(V, C, P));
        else if (Control && P == QLatin1String("ShowHint")) Control->SetShowHint(Bool(V, C, P));
        else if (Control && P == QLatin1String("ParentShowHint")) Control->SetParentShowHint(Bool(V, C, P));
        else if (Win && P == QLatin1String("TabOrder")) Win->SetTabOrder(Int(V, C, P));
        else if (Win && P == QLatin1String("Color") && IsIdent(V, "clBtnFace")) Win->SetColor(clBtnFace);
        else if (Win && P == QLatin1String("Font.Height")) {
            // Negative is the character height, positive the cell height;
            // both are taken as pixels. Zero has no size, and the magnitude
            // is taken in 64 bits so the most negative int cannot overflow.
            const qint64 Pixels = std::abs(qint64(Int(V, C, P)));
            // -13 and 13 both give 13 pixels. The most negative int becomes 2147483648, which is
            // above the limit.
            if (Pixels == 0 || Pixels > MaxFontPixels)
                Unsupported(C, P);
            QFont Font = Win->Font();
            Font.setPixelSize(int(Pixels));
            Win->SetFont(Font);
        } else if (Win && P == QLatin1String("Font.Name")) {
            // The family changes, the size stays, whichever came first.
            const QFont Old = Win->Font();
            QFont Font = MakeFont(Str(V, C, P), 0);
            // A size set in pixels is kept in pixels; otherwise the old point size is copied.
            if (Old.pixelSize() > 0)
                Font.setPixelSize(Old.pixelSize());
            else
                Font.setPointSizeF(Old.pointSizeF());
            // Style flags are copied from the old font because the new font is built fresh.
            Font.setBold(Old.bold());
            Font.setItalic(Old.italic());
            Font.setUnderline(Old.underline());
            Font.setStrikeOut(Old.strikeOut());
            Win->SetFont(Font);
        } else if (Win && P == QLatin1String("Font.Style") && V.Kind == TValue::Set) {
            QFont Font = Win->Font();
            Font.setBold(V.Items.contains(QStringLiteral("fsBold")));
            Font.setItalic(V.Items.contains(QStringLiteral("fsItalic")));
            Font.setUnderline(V.Items.contains(QStringLiteral("fsUnderline")));
            Font.setStrikeOut(V.Items.contains(QStringLiteral("fsStrikeOut")));
            Win->SetFont(Font);
        }
        // Text is Unicode and drawn in the window text colour: only the values
        // that mean exactly that are accepted.
        else if (Win && P == QLatin1String("Font.Charset") && IsIdent(V, "DEFAULT_CHARSET")) {}
        else if (Win && P == QLatin1String("Font.Color") && IsIdent(V, "clWindowText")) {}
        else if (Form && P == QLatin1String("OldCreateOrder")) Form->SetOldCreateOrder(Bool(V, C, P));
        else if (Form && P == QLatin1String("PixelsPerInch")) Form->SetPixelsPerInch(Int(V, C, P));
        else if (Form && P == QLatin1String("TextHeight")) Form->SetTextHeight(Int(V, C, P));
        else if (Image && P == QLatin1String("Stretch")) Image->SetStretch(Bool(V, C, P));
        else if (Image && P == QLatin1String("Proportional")) Image->SetProportional(Bool(V, C, P));
        else if (Image && P == QLatin1String("Transparent")) Image->SetTransparent(Bool(V, C, P));
        else if (Image && P == QLatin1String("Picture.Resource")) LoadPicture(Image, Str(V, C, P));
        else Unsupported(C, P);
    }

    // The picture travels with the definition, beside it in the resources.
    void LoadPicture(TImage* Image, const QString& FileName)
    {
        // FFolder is empty or ends with '/', so the name is joined directly. With no folder, the
        // name is opened as given.
        const QString Path = FFolder + FileName;
        QFile File(Path);
        if (!File.open(QIODevice::ReadOnly))
            Fail(QStringLiteral("Cannot open picture %1: %2").arg(Path, File.errorString()));
        const QByteArray Data = File.readAll();
        // The kind is chosen by extension in any case: "Logo.JPG" loads as a JPEG image. The whole
        // file is read before the extension is checked.
        const QString Ext = QFileInfo(FileName).suffix().toLower();
        if (Ext == QLatin1String("jpg") || Ext == QLatin1String("jpeg")) {
            auto Graphic = std::make_unique<TJPEGImage>();
            Graphic->LoadFromData(Data, Path);
            // The picture takes the new graphic, replacing any earlier one.
            Image->Picture()->SetGraphic(std::move(Graphic));
        } else if (Ext == QLatin1String("bmp")) {
            auto Graphic = std::make_unique<TBitmap>();
            Graphic->LoadFromData(Data, Path);
            Image->Picture()->SetGraphic(std::move(Graphic));
        } else {
            Fail(QStringLiteral("Unknown picture kind: %1").arg(FileName));
        }
    }

    void BindHandler(TComponent* C, const QString& Event, const TValue& V)
    {
        if (V.Kind != TValue::Ident)
            Unsupported(C, Event);
        // The first published method whose name matches, in any case, is bound. Bind returns false
        // when it cannot attach the method to that event of that component.
        for (const TPublishedMethodEntry& Method : FPublished.Methods) {
            if (Method.Name.compare(V.Text, Qt::CaseInsensitive) == 0) {
                if (!Method.Bind(FForm, C, Event))
                    Fail(QStringLiteral("Handler %1 does not fit %2.%3").arg(V.Text, C->Name(), Event));
                return;
            }
        }
        Fail(QStringLiteral("Handler %1 not found").arg(V.Text));
    }

    // The largest font size in pixels that Font.Height accepts.
    static constexpr qint64 MaxFontPixels = 1000;

    TForm* FForm;
    TParser FParser;
    int FLine = 0;  // of the object or property being applied
    QString FFolder;
    const TPublished& FPublished;
};

}  // namespace

void ReadFormDefinitionText(TForm* Form, const QString& Text, const QString& Origin, const TPublished& Published)
{
    const int Slash = Origin.lastIndexOf(QLatin1Char('/'));
    // The folder keeps its trailing slash: "res/main.dfm" gives "res/", and "main.dfm" gives an
    // empty folder.
    const QString Folder = Slash >= 0 ? Origin.left(Slash + 1) : QString();
    TReader(Form, Text, Origin, Folder, Published).Read();
}

void ReadFormDefinition(TForm* Form, const QString& Path, const TPublished& Published)
{
    QFile File(Path);
    if (!File.open(QIODevice::ReadOnly))
        throw EReadError(QStringLiteral("Cannot read form definition %1: %2").arg(Path, File.errorString()));
    // The bytes are decoded as UTF-8, with invalid bytes becoming U+FFFD. Errors name the path
    // given here as their origin.
    ReadFormDefinitionText(Form, QString::fromUtf8(File.readAll()), Path, Published);
}
