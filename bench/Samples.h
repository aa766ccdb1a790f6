#pragma once

// Samples and the figure lines that scripts/bench collects, for every
// benchmark, in-process or not. A figure line reads
// "figure NAME MEDIAN MIN MAX UNIT GOAL", GOAL being "<=N" or "-". Ratios
// are taken round by round between runs made side by side, so a machine
// that slows down for a while slows both sides of a ratio alike.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace Bench {

[[noreturn]] inline void Fail(const std::string& Message)
{
    std::fflush(stdout);
    std::fprintf(stderr, "benchmark failed: %s\n", Message.c_str());
    std::_Exit(1);
}

class TSamples
{
public:
    void Add(double Value) { FValues.push_back(Value); }
    size_t Size() const { return FValues.size(); }
    double Median() const
    {
        const std::vector<double> V = Sorted();
        const size_t N = V.size();
        return N % 2 ? V[N / 2] : (V[N / 2 - 1] + V[N / 2]) / 2;
    }
    double Min() const { return Sorted().front(); }
    double Max() const { return Sorted().back(); }

    // Round by round quotient of two series measured side by side.
    static TSamples Ratio(const TSamples& Over, const TSamples& Under)
    {
        TSamples R;
        for (size_t I = 0; I < Over.FValues.size() && I < Under.FValues.size(); ++I)
            R.Add(Over.FValues[I] / Under.FValues[I]);
        return R;
    }

private:
    std::vector<double> Sorted() const
    {
        if (FValues.empty())
            Fail("no samples");
        std::vector<double> V = FValues;
        std::sort(V.begin(), V.end());
        return V;
    }

    std::vector<double> FValues;
};

inline void PrintFigure(const char* Name, const TSamples& S, const char* Unit, const char* Goal)
{
    std::printf("figure %s %.4g %.4g %.4g %s %s\n", Name, S.Median(), S.Min(), S.Max(), Unit, Goal);
    std::fflush(stdout);
}

}  // namespace Bench
