// Keeps the peers library non-empty until the first peer lands.
namespace Peers { int peersLibraryVersion() { return 1; } }
