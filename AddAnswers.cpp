#include "AddAnswers.h"

#include "Unit1.h"

const QString LabelSuffix = QStringLiteral("Label");

namespace {

// A typed name becomes the icon's name and, with LabelSuffix, its label's:
// both must be names the layer accepts.
constexpr int MaxTypedName = TComponent::MaxNameLength - 5;  // room for LabelSuffix

// Icons and labels are made only by Add; every other named component is
// part of the window's design.
bool IsComputer(const TForm1* Form, const TComponent* C)
{
    return dynamic_cast<const TImage*>(C) && C != Form->Image1;
}

bool IsComputerLabel(const TComponent* C)
{
    return dynamic_cast<const TLabel*>(C) != nullptr;
}

QString Shown(const QString& Name)
{
    return QuotedForMessage(Name);
}

// Whom a computer label belongs to, in words.
QString OwnerOfLabel(const TComponent* Label)
{
    const auto* L = dynamic_cast<const TLabel*>(Label);
    const QString Owner = L ? L->Caption() : QString();
    return Owner.isEmpty() ? QStringLiteral("the computer without a name") : QStringLiteral("computer ") + Shown(Owner);
}

// Text the layer would read as a whole number, were it not too large.
bool LooksWhole(const QString& Text)
{
    qsizetype I = 0;
    while (I < Text.size() && (Text[I] == u' ' || Text[I] == u'\t'))
        ++I;
    if (I < Text.size() && (Text[I] == u'+' || Text[I] == u'-'))
        ++I;
    bool Hex = false;
    if (I < Text.size() && Text[I] == u'$') {
        Hex = true;
        ++I;
    } else if (I + 1 < Text.size() && Text[I] == u'0' && (Text[I + 1] == u'x' || Text[I + 1] == u'X')) {
        Hex = true;
        I += 2;
    }
    if (I >= Text.size())
        return false;
    for (; I < Text.size(); ++I) {
        const char16_t C = Text[I].unicode();
        const bool Digit = (C >= u'0' && C <= u'9')
                        || (Hex && ((C >= u'a' && C <= u'f') || (C >= u'A' && C <= u'F')));
        if (!Digit)
            return false;
    }
    return true;
}

}  // namespace

// Refuses, with the reason in the user's terms, a typed name that could not
// name a new computer and its label. The layer's own check follows as a
// safety net, so a name it refuses is never half made.
void CheckComputerName(const TForm1* Form, const QString& Name)
{
    const QString LabelName = Name + LabelSuffix;
    if (!Name.isEmpty() && !TComponent::IsIdentifier(Name))
        throw EComponentError(QStringLiteral("'%1' is not a valid computer name: a letter of any script or _, "
                                             "then letters, accent marks, digits or _; at most %2 characters.")
                                  .arg(Shown(Name), QString::number(MaxTypedName)));
    if (!TComponent::IsValidName(LabelName))
        throw EComponentError(QStringLiteral("The computer name is too long: at most %1 characters, so that its "
                                             "label (the name + \"Label\") has at most %2.")
                                  .arg(MaxTypedName)
                                  .arg(TComponent::MaxNameLength));

    if (const TComponent* Same = Form->FindComponent(Name)) {
        const QString As = Same->Name() == Name ? QString() : QStringLiteral(" (as %1)").arg(Shown(Same->Name()));
        if (IsComputer(Form, Same))
            throw EComponentError(QStringLiteral("%1 is already on the map%2: choose another name.").arg(Shown(Name), As));
        if (IsComputerLabel(Same))
            throw EComponentError(QStringLiteral("%1 is the name of the label of %2: choose another name.")
                                      .arg(Shown(Name), OwnerOfLabel(Same)));
        throw EComponentError(QStringLiteral("%1 is a name the window itself uses: choose another name.").arg(Shown(Name)));
    }
    if (const TComponent* Same = Form->FindComponent(LabelName)) {
        const QString Whose = Name.isEmpty() ? QStringLiteral("A computer without a name") : Shown(Name);
        if (IsComputerLabel(Same))
            throw EComponentError(Name.isEmpty()
                                      ? QStringLiteral("A computer without a name is already on the map: give this one a name.")
                                      : QStringLiteral("%1 is already on the map: choose another name.").arg(Shown(Name)));
        if (IsComputer(Form, Same))
            throw EComponentError(QStringLiteral("%1 cannot be added: its label would be named %2, like computer %3 on "
                                                 "the map.")
                                      .arg(Whose, Shown(LabelName), Shown(Same->Name())));
        throw EComponentError(QStringLiteral("%1 cannot be added: its label would be named %2, a name the window "
                                             "itself uses.")
                                  .arg(Whose, Shown(LabelName)));
    }
    Form->ValidateRename(nullptr, Name);
    Form->ValidateRename(nullptr, LabelName);
}

// The position typed into the Axis field, or an error naming the field, what
// was typed and what it takes.
int AskPosition(const QString& Axis, const QString& Text)
{
    const QString Wanted = QStringLiteral("%1 must be a whole number from %2 to %3")
                               .arg(Axis)
                               .arg(MinPosition)
                               .arg(MaxPosition);
    int Value = 0;
    const bool Whole = TryStrToInt(Text, Value);
    if (Text.isEmpty())
        throw EConvertError(QStringLiteral("%1 is empty: %2.").arg(Axis, Wanted));
    if (!Whole && !LooksWhole(Text))
        throw EConvertError(QStringLiteral("%1; '%2' is not a whole number.").arg(Wanted, QuotedForMessage(Text)));
    if (!Whole || Value < MinPosition || Value > MaxPosition)
        throw EConvertError(QStringLiteral("%1; '%2' is out of range.").arg(Wanted, QuotedForMessage(Text)));
    return Value;
}

