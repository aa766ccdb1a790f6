// The grid of graphic children on its own: a query must meet every control
// whose bounds it touches, and may leave out those far away.
#include "vcl/Controls.h"
#include "vcl/GraphicIndex.h"

#include <QtTest>

#include <algorithm>
#include <memory>

using Rects = QList<QRect>;
using Indexes = QList<int>;

class TestGraphicIndex : public QObject
{
    Q_OBJECT

    // Keys only: the index never looks inside a control.
    std::vector<std::unique_ptr<TGraphicControl>> FControls;

    TControl* Key(int I)
    {
        while (int(FControls.size()) <= I)
            FControls.push_back(std::make_unique<TGraphicControl>(nullptr));
        return FControls[size_t(I)].get();
    }

    static bool Has(const std::vector<TControl*>& Found, TControl* C)
    {
        return std::find(Found.begin(), Found.end(), C) != Found.end();
    }

    // Only presence and absence are checked. Collect may return extra controls nearby, so any
    // index in neither list is free to be met or left out.
    void CheckQuery(const TGraphicIndex& Index, const QRect& Query, const Indexes& MustFind,
                    const Indexes& MustMiss)
    {
        std::vector<TControl*> Found;
        // The limit of 1000 is well above what any query here spans, so a false result means the
        // query itself went wrong.
        QVERIFY(Index.Collect(Query, 1000, Found));
        for (int I : MustFind)
            QVERIFY2(Has(Found, Key(I)), qPrintable(QStringLiteral("control %1 not met").arg(I)));
        for (int I : MustMiss)
            QVERIFY2(!Has(Found, Key(I)), qPrintable(QStringLiteral("control %1 met").arg(I)));
    }

private slots:
    void query_data()
    {
        QTest::addColumn<Rects>("added");
        QTest::addColumn<QRect>("query");
        QTest::addColumn<Indexes>("mustFind");
        QTest::addColumn<Indexes>("mustMiss");

        const int Far = MaxCoordinate;
        QTest::newRow("icon under the point") << Rects{{100, 50, 32, 32}} << QRect(110, 55, 1, 1) << Indexes{0} << Indexes{};
        QTest::newRow("icon far away") << Rects{{100, 50, 32, 32}, {900, 700, 32, 32}} << QRect(110, 55, 1, 1)
                                       << Indexes{0} << Indexes{1};
        // The control covers 120..151, across the 128 line that the last test's sizes assume. The
        // point at 140 lies past that line, so the control must be filed in every cell it
        // overlaps, not only the cell of its top-left corner.
        QTest::newRow("across a cell edge") << Rects{{120, 120, 32, 32}} << QRect(140, 140, 1, 1) << Indexes{0} << Indexes{};
        QTest::newRow("left of zero") << Rects{{-200, -100, 32, 32}, {10, 10, 32, 32}} << QRect(-190, -90, 1, 1)
                                      << Indexes{0} << Indexes{1};
        // Coordinate -1 must land in the cell left of zero, not share cell 0 through truncating
        // division. Control 1 is not in the miss list because it may sit in a neighbouring cell.
        QTest::newRow("just left of zero") << Rects{{-1, -1, 1, 1}, {0, 0, 1, 1}} << QRect(-1, -1, 1, 1)
                                           << Indexes{0} << Indexes{};
        QTest::newRow("large, met everywhere") << Rects{{0, 0, 5000, 5000}} << QRect(4000, 4000, 1, 1) << Indexes{0}
                                               << Indexes{};
        // Both ends of the coordinate range are in use at once. The control at -Far must stay out
        // of a query at the far positive corner.
        QTest::newRow("at the coordinate limit") << Rects{{Far - 32, Far - 32, 32, 32}, {-Far, -Far, 32, 32}}
                                                 << QRect(Far - 1, Far - 1, 1, 1) << Indexes{0} << Indexes{1};
        QTest::newRow("empty bounds are never met") << Rects{{100, 50, 0, 0}} << QRect(100, 50, 1, 1) << Indexes{}
                                                    << Indexes{0};
        // The query covers x 0..639 and y 0..39. It reaches the control at 600..631, but not the
        // one at y 600.
        QTest::newRow("a wide query meets all it spans")
            << Rects{{0, 0, 32, 32}, {300, 0, 32, 32}, {600, 0, 32, 32}, {0, 600, 32, 32}} << QRect(0, 0, 640, 40)
            << Indexes{0, 1, 2} << Indexes{3};
    }

    void query()
    {
        QFETCH(Rects, added);
        QFETCH(QRect, query);
        QFETCH(Indexes, mustFind);
        QFETCH(Indexes, mustMiss);

        // A fresh index for each row, while the keys persist across rows.
        TGraphicIndex Index;
        for (int I = 0; I < added.size(); ++I)
            Index.Add(Key(I), added[I]);
        CheckQuery(Index, query, mustFind, mustMiss);
    }

    void moveAndRemove_data()
    {
        QTest::addColumn<QRect>("from");
        QTest::addColumn<QRect>("to");

        QTest::newRow("within its cell") << QRect(10, 10, 32, 32) << QRect(20, 20, 32, 32);
        QTest::newRow("to another cell") << QRect(10, 10, 32, 32) << QRect(500, 300, 32, 32);
        QTest::newRow("small to large") << QRect(10, 10, 32, 32) << QRect(0, 0, 4000, 4000);
        QTest::newRow("large to small") << QRect(0, 0, 4000, 4000) << QRect(1000, 1000, 32, 32);
        QTest::newRow("across zero") << QRect(-300, -300, 32, 32) << QRect(300, 300, 32, 32);
    }

    void moveAndRemove()
    {
        QFETCH(QRect, from);
        QFETCH(QRect, to);

        TGraphicIndex Index;
        Index.Add(Key(0), from);
        // The neighbour at 6000 is far from every from and to rect, so it shows that Move and
        // Remove leave other entries alone.
        Index.Add(Key(1), QRect(6000, 6000, 32, 32));  // a neighbour that stays
        Index.Move(Key(0), from, to);
        CheckQuery(Index, QRect(to.center(), QSize(1, 1)), {0}, {1});
        // Checks the old spot only when the old bounds lie more than 256 pixels from the new ones
        // and the new bounds are narrower than 1000. For example, "to another cell" moves from
        // 10..41 to 500..531 and is checked, while "within its cell" and "large to small" overlap
        // and are skipped.
        if (!QRect(to).adjusted(-256, -256, 256, 256).intersects(from) && to.width() < 1000)
            CheckQuery(Index, QRect(from.center(), QSize(1, 1)), {}, {0});

        // Remove is given the control's current bounds, the ones from the Move.
        Index.Remove(Key(0), to);
        CheckQuery(Index, QRect(to.center(), QSize(1, 1)), {}, {0});
        CheckQuery(Index, QRect(6010, 6010, 1, 1), {1}, {});
    }

    // A 1280 x 1280 query spans 10 x 10 = 100 cells of 128. A limit of 99 must make Collect return
    // false, and a limit of exactly 100 must let it succeed and still find the control.
    void queryOverTooManyCellsSaysSo()
    {
        TGraphicIndex Index;
        Index.Add(Key(0), QRect(0, 0, 32, 32));
        std::vector<TControl*> Found;
        QVERIFY(!Index.Collect(QRect(0, 0, 128 * 10, 128 * 10), 99, Found));
        QVERIFY(Index.Collect(QRect(0, 0, 128 * 10, 128 * 10), 100, Found));
        QVERIFY(Has(Found, Key(0)));
    }
};

QTEST_MAIN(TestGraphicIndex)
#include "tst_graphicindex.moc"
