#pragma once

// What tst_killsave and its child agree on: the frame before Save number N,
// and the whole settings file that Save must then leave.

#include <QByteArray>
#include <QRect>

inline QRect KillSaveBounds(qint64 N)
{
    return QRect(int(N % 100000), int(N % 7919), 36 + int(N % 50), 47 + int(N % 30));
}

// Long enough to take more than one write, with notes and another section
// around the keys that every Save must keep.
inline QByteArray KillSaveFile(qint64 N)
{
    QByteArray Head = "; lab map settings, kept by hand\r\n";
    for (int I = 0; I < 4000; ++I)
        Head += "; note " + QByteArray::number(I) + "\r\n";
    const QRect R = KillSaveBounds(N);
    QByteArray Keys = "[PC]\r\n";
    Keys += "Left=" + QByteArray::number(R.left()) + "\r\n";
    Keys += "Top=" + QByteArray::number(R.top()) + "\r\n";
    Keys += "Width=" + QByteArray::number(R.width()) + "\r\n";
    Keys += "Height=" + QByteArray::number(R.height()) + "\r\n";
    Keys += "OffsetX=" + QByteArray::number(-R.left()) + "\r\n";
    Keys += "OffsetY=" + QByteArray::number(-R.top()) + "\r\n";
    Keys += "OldLeft=0\r\nOldTop=0\r\n";
    return Head + Keys + "[Other]\r\nKey=kept\r\n";
}
