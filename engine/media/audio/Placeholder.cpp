// Placeholder until the first audio codec lands.
namespace rodex { int mediaAudioPlaceholder() { return 0; } }
