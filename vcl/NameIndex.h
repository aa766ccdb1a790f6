#pragma once

#include <QString>

#include <cstddef>
#include <vector>

class TComponent;

// Components by name, compared case-folded, held as bare pointers in an
// open-addressing table: a name costs a slot, not a folded copy and a hash
// node. A component is found by the name it has while it is listed, so it
// is removed before it is renamed.
class TNameIndex
{
public:
    TComponent* Find(const QString& AName) const;
    void Insert(TComponent* AComponent);  // by its current, free name
    void Remove(TComponent* AComponent);  // by its current name

private:
    void Grow();
    std::vector<TComponent*> FSlots;  // empty or a power of two long
    size_t FCount = 0;
};
