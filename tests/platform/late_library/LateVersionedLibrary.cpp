// A library whose one function carries a symbol version, as the TLS and
// crypto libraries' functions do: the program below calls it after opening
// the library itself.
extern "C" int lateVersionedAnswer() { return 42; }
