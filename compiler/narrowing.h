#pragma once
// Whether a value of one C++ type can lose something when it is stored in another: the
// generated code assigns across a connection with C++'s implicit conversion, which drops
// a fraction, wraps a negative number or cuts a wide integer without a word.
#include <string>

namespace vesk {

/// Whether a variable of type `to` cannot hold every value of type `from`: floating to
/// integer, a wider floating type to a narrower one, an integer wider than the other
/// integer's range (signed to unsigned always), an integer with more value bits than a
/// floating type's mantissa, any number to bool. Known are the fundamental arithmetic
/// types and the fixed-width aliases (with or without "std::", "const", "&"), as this
/// platform's g++ sizes them; any other type (a class, a container, an alias of the
/// user's) narrows nothing here.
bool narrows(const std::string& from, const std::string& to);

}  // namespace vesk
