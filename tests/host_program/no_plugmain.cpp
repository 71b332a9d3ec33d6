// A loadable library that is no FreeFrame plug-in: it exports no plugMain.
extern "C" __attribute__((visibility("default"))) int qelNotAPlugin() { return 0; }
