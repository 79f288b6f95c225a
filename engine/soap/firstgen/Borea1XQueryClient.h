#pragma once

// The first-generation management client as the streaming layer's event
// query sees it. Call RegisterBorea1XQueryClient once at start-up: from then
// on first-generation event queries page through a CBorea1XRPCProtocol.

namespace Borea1X {

void RegisterBorea1XQueryClient();

}  // namespace Borea1X
