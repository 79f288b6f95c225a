// Placeholder until the first streaming unit lands.
namespace Streaming { int libraryPlaceholder() { return 0; } }
