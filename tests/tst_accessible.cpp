// The accessible tree of a windowed control, read through Qt's accessibility
// interfaces: its visible graphic controls are children of its widget's
// interface (an image by its name, a label by its text, each where it is
// drawn), and the tree follows every change of them.

#include "TestSupport.h"

#include "vcl/Accessible.h"

#include <QAccessible>
#include <QWidget>
#include <functional>

namespace {

struct TFreeComponent
{
    void operator()(TComponent* C) const { TComponent::Free(C); }
};
template <class T>
using TOwned = std::unique_ptr<T, TFreeComponent>;

// A form with what the map holds: a computer (icon and name label), the
// hidden classroom picture, the hidden drag frame and a button.
struct TMap
{
    TOwned<TForm> Form{new TForm(Application)};
    TImage* Icon = new TImage(Form.get());
    TLabel* Label = new TLabel(Form.get());
    TImage* Picture = new TImage(Form.get());
    TPanel* Frame = new TPanel(Form.get());
    TButton* Button = new TButton(Form.get());

    TMap()
    {
        Form->SetBounds(10, 20, 400, 300);
        Picture->SetName(QStringLiteral("Image1"));
        Picture->Hide();
        Picture->SetParent(Form.get());
        Icon->SetName(QStringLiteral("PC1"));
        Icon->SetBounds(100, 50, 32, 32);
        Icon->SetParent(Form.get());
        Label->SetName(QStringLiteral("PC1Label"));
        Label->SetBounds(100, 82, 0, 0);
        Label->SetCaption(QStringLiteral("電腦03"));
        Label->SetParent(Form.get());
        Frame->Hide();
        Frame->SetParent(Form.get());
        Button->SetCaption(QStringLiteral("Add"));
        Button->SetParent(Form.get());
        Form->Show();
    }

    static QAccessibleInterface* Of(TWinControl* C) { return QAccessible::queryAccessibleInterface(C->Handle()); }

    // The children of Parent's interface, as "role name" texts.
    static QStringList Children(TWinControl* Parent)
    {
        QStringList Names;
        QAccessibleInterface* I = Of(Parent);
        for (int N = 0; N < I->childCount(); ++N)
            if (QAccessibleInterface* C = I->child(N))
                Names << QStringLiteral("%1 %2").arg(int(C->role())).arg(C->text(QAccessible::Name));
        return Names;
    }

    // Where C is drawn, on the screen.
    static QRect OnScreen(TControl* C)
    {
        return QRect(C->Parent()->Handle()->mapToGlobal(QPoint(C->Left(), C->Top())), QSize(C->Width(), C->Height()));
    }
};

QString Entry(QAccessible::Role Role, const QString& Name)
{
    return QStringLiteral("%1 %2").arg(int(Role)).arg(Name);
}

}  // namespace

class TestAccessible : public QObject
{
    Q_OBJECT

private slots:
    void graphicControlsAreChildren();
    void treeFollowsChanges_data();
    void treeFollowsChanges();
    void objectGoesWithItsControl();
};

void TestAccessible::graphicControlsAreChildren()
{
    TMap M;
    QAccessibleInterface* Form = TMap::Of(M.Form.get());
    QVERIFY(Form);
    QCOMPARE(Form->role(), QAccessible::Window);

    // Child widgets first, then the graphic controls in their z-order; the
    // hidden picture is not there.
    const QStringList Children = TMap::Children(M.Form.get());
    QVERIFY2(Children.contains(Entry(QAccessible::Graphic, QStringLiteral("PC1"))), qPrintable(Children.join(QLatin1Char('|'))));
    QVERIFY2(Children.contains(Entry(QAccessible::StaticText, QStringLiteral("電腦03"))), qPrintable(Children.join(QLatin1Char('|'))));
    QVERIFY2(Children.contains(Entry(QAccessible::Button, QStringLiteral("Add"))), qPrintable(Children.join(QLatin1Char('|'))));
    QVERIFY2(!Children.join(QLatin1Char('|')).contains(QLatin1String("Image1")), qPrintable(Children.join(QLatin1Char('|'))));
    QCOMPARE(Children.size(), 3);  // the button, the icon, the label: not the hidden frame
    QVERIFY(Form->indexOfChild(TMap::Of(M.Frame)) < 0);

    QAccessibleInterface* Icon = AccessibleOf(M.Icon);
    QAccessibleInterface* Label = AccessibleOf(M.Label);
    QVERIFY(Icon && Label);
    QCOMPARE(Icon->rect(), TMap::OnScreen(M.Icon));
    QCOMPARE(Label->rect(), TMap::OnScreen(M.Label));
    QCOMPARE(Icon->parent(), Form);
    QVERIFY(!Icon->state().invisible);
    QCOMPARE(Icon->childCount(), 0);
    for (int I = 0; I < Form->childCount(); ++I)
        QCOMPARE(Form->indexOfChild(Form->child(I)), I);
    // The same object each time it is asked for: a screen reader knows it
    // by its identity.
    QCOMPARE(AccessibleOf(M.Icon), Icon);
    QCOMPARE(Form->childAt(Icon->rect().center().x(), Icon->rect().center().y()), Icon);
    const QPoint OnButton = M.Form->Handle()->mapToGlobal(QPoint(M.Button->Left() + 5, M.Button->Top() + 5));
    QCOMPARE(Form->childAt(OnButton.x(), OnButton.y()), TMap::Of(M.Button));
    // Where icons overlap, the one drawn on top; the hidden frame there
    // is not what the pointer is on.
    auto* Upper = new TImage(M.Form.get());
    Upper->SetName(QStringLiteral("PC2"));
    Upper->SetBounds(110, 60, 32, 32);
    Upper->SetParent(M.Form.get());
    M.Frame->SetBounds(90, 40, 100, 100);
    const QPoint Overlap = M.Form->Handle()->mapToGlobal(QPoint(120, 70));
    QCOMPARE(Form->childAt(Overlap.x(), Overlap.y()), AccessibleOf(Upper));
    // The hidden drag frame is there for Qt, but never as something to see;
    // shown, it is a child like any other.
    QVERIFY(TMap::Of(M.Frame)->state().invisible);
    M.Frame->Show();
    QCOMPARE(TMap::Children(M.Form.get()).size(), 5);
    QVERIFY(Form->indexOfChild(TMap::Of(M.Frame)) >= 0);
}

void TestAccessible::treeFollowsChanges_data()
{
    QTest::addColumn<std::function<void(TMap&)>>("change");
    QTest::addColumn<bool>("onForm");     // the icon is among the form's children
    QTest::addColumn<bool>("inFrame");    // the icon is among the frame's children
    QTest::addColumn<QString>("caption");  // the label's accessible name

    using F = std::function<void(TMap&)>;
    const QString Name = QStringLiteral("電腦03");
    QTest::newRow("moved") << F([](TMap& M) { M.Icon->SetBounds(130, 70, 32, 32); }) << true << false << Name;
    QTest::newRow("hidden") << F([](TMap& M) { M.Icon->Hide(); }) << false << false << Name;
    QTest::newRow("hidden and shown") << F([](TMap& M) { M.Icon->Hide(); M.Icon->Show(); }) << true << false << Name;
    QTest::newRow("into the drag frame") << F([](TMap& M) {
        M.Frame->Show();
        M.Icon->SetParent(M.Frame);
        M.Icon->SetBounds(2, 2, 32, 32);
    }) << false << true << Name;
    QTest::newRow("into the drag frame and back") << F([](TMap& M) {
        M.Frame->Show();
        M.Icon->SetParent(M.Frame);
        M.Frame->Hide();
        M.Icon->SetParent(M.Form.get());
    }) << true << false << Name;
    QTest::newRow("off every parent") << F([](TMap& M) { M.Icon->SetParent(nullptr); }) << false << false << Name;
    QTest::newRow("label renamed") << F([](TMap& M) { M.Label->SetCaption(QStringLiteral("PC01")); }) << true << false
                                   << QStringLiteral("PC01");
}

void TestAccessible::treeFollowsChanges()
{
    QFETCH(std::function<void(TMap&)>, change);
    QFETCH(bool, onForm);
    QFETCH(bool, inFrame);
    QFETCH(QString, caption);

    TMap M;
    // Read once before the change, as a screen reader would have.
    QVERIFY(TMap::Children(M.Form.get()).contains(Entry(QAccessible::Graphic, QStringLiteral("PC1"))));
    QVERIFY(TMap::Children(M.Frame).isEmpty());
    change(M);

    const QString Icon = Entry(QAccessible::Graphic, QStringLiteral("PC1"));
    QCOMPARE(TMap::Children(M.Form.get()).contains(Icon), onForm);
    QCOMPARE(TMap::Children(M.Frame).contains(Icon), inFrame);
    QAccessibleInterface* I = AccessibleOf(M.Icon);
    if (onForm || inFrame) {
        QCOMPARE(I->rect(), TMap::OnScreen(M.Icon));
        QCOMPARE(I->parent(), TMap::Of(M.Icon->Parent()));
        QVERIFY(!I->state().invisible);
        QAccessibleInterface* Parent = I->parent();
        QCOMPARE(Parent->child(Parent->indexOfChild(I)), I);
    } else {
        QVERIFY(I->state().invisible);
    }
    QCOMPARE(AccessibleOf(M.Label)->text(QAccessible::Name), caption);
    QCOMPARE(AccessibleOf(M.Label)->rect(), TMap::OnScreen(M.Label));
}

void TestAccessible::objectGoesWithItsControl()
{
    TMap M;
    const QAccessible::Id Id = QAccessible::uniqueId(AccessibleOf(M.Icon));
    QCOMPARE(QAccessible::accessibleInterface(Id), AccessibleOf(M.Icon));
    TComponent::Free(M.Icon);
    M.Icon = nullptr;
    QVERIFY(!QAccessible::accessibleInterface(Id));
    QVERIFY(!TMap::Children(M.Form.get()).join(QLatin1Char('|')).contains(QLatin1String("PC1")));
    // A form freed with its children still shown on it.
    const QAccessible::Id LabelId = QAccessible::uniqueId(AccessibleOf(M.Label));
    M.Form.reset();
    QVERIFY(!QAccessible::accessibleInterface(LabelId));
}

LABMAP_TEST_MAIN(TestAccessible)
#include "tst_accessible.moc"
