// A plug-in without the factory.
extern "C" int SomethingElse() { return 1; }
