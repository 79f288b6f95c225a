// Export of a channel's range into MP4 files (message 14 of the player).
#include "engine/textprotocols/player/H264Player.h"

void CH264Player::HandleExport(RmtExportRequest* request)
{
    delete request;
}
