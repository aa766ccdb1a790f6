#pragma once

#include <QRect>
#include <QtGlobal>

#include <algorithm>
#include <unordered_map>
#include <vector>

class TControl;

// A uniform grid over a parent's client area: each cell lists the graphic
// children whose bounds touch it. Controls spanning many cells are kept
// apart and met by every query, so no control costs more than a few cells.
class TGraphicIndex
{
public:
    void Add(TControl* C, const QRect& R)
    {
        const TSpan S = SpanOf(R);
        if (S.Large())
            FLarge.push_back(C);
        else
            for (int Y = S.Y0; Y <= S.Y1; ++Y)
                for (int X = S.X0; X <= S.X1; ++X)
                    FCells[Key(X, Y)].push_back(C);
    }

    void Remove(TControl* C, const QRect& R)
    {
        const TSpan S = SpanOf(R);
        if (S.Large()) {
            Unlist(FLarge, C);
            return;
        }
        for (int Y = S.Y0; Y <= S.Y1; ++Y) {
            for (int X = S.X0; X <= S.X1; ++X) {
                const auto Cell = FCells.find(Key(X, Y));
                if (Cell == FCells.end())
                    continue;
                Unlist(Cell->second, C);
                if (Cell->second.empty())
                    FCells.erase(Cell);
            }
        }
    }

    void Move(TControl* C, const QRect& Old, const QRect& New)
    {
        if (SpanOf(Old) == SpanOf(New))
            return;
        Remove(C, Old);
        Add(C, New);
    }

    // Appends, unordered and perhaps repeated, the controls that may meet R;
    // false when R spans more than Limit cells.
    bool Collect(const QRect& R, qint64 Limit, std::vector<TControl*>& Out) const
    {
        const TSpan S = SpanOf(R);
        if (S.Count() > Limit)
            return false;
        for (int Y = S.Y0; Y <= S.Y1; ++Y) {
            for (int X = S.X0; X <= S.X1; ++X) {
                const auto Cell = FCells.find(Key(X, Y));
                if (Cell != FCells.end())
                    Out.insert(Out.end(), Cell->second.begin(), Cell->second.end());
            }
        }
        Out.insert(Out.end(), FLarge.begin(), FLarge.end());
        return true;
    }

private:
    static constexpr int CellShift = 7;  // cells of 128 x 128 pixels
    static constexpr qint64 MaxCells = 16;

    struct TSpan
    {
        int X0 = 0, Y0 = 0, X1 = -1, Y1 = -1;
        bool Empty() const { return X1 < X0; }
        qint64 Count() const { return Empty() ? 0 : qint64(X1 - X0 + 1) * (Y1 - Y0 + 1); }
        bool Large() const { return Count() > MaxCells; }
        bool operator==(const TSpan& O) const
        {
            // Every large span lives in the list apart, whatever its cells.
            return (Large() && O.Large()) || (X0 == O.X0 && Y0 == O.Y0 && X1 == O.X1 && Y1 == O.Y1);
        }
    };

    // Rounds towards minus infinity without relying on shifting negatives.
    static int CellOf(int V) { return V >= 0 ? V >> CellShift : -((-(V + 1)) >> CellShift) - 1; }

    static TSpan SpanOf(const QRect& R)
    {
        if (R.isEmpty())
            return {};
        return {CellOf(R.left()), CellOf(R.top()), CellOf(R.right()), CellOf(R.bottom())};
    }

    static quint64 Key(int X, int Y) { return (quint64(quint32(X)) << 32) | quint32(Y); }

    // Order within a list does not matter: queries sort by z-order.
    static void Unlist(std::vector<TControl*>& List, TControl* C)
    {
        const auto It = std::find(List.begin(), List.end(), C);
        if (It == List.end())
            return;
        *It = List.back();
        List.pop_back();
    }

    std::unordered_map<quint64, std::vector<TControl*>> FCells;
    std::vector<TControl*> FLarge;
};
