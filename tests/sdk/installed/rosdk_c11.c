/* A C11 caller of the flat interface: compiled against the installed headers
   with pedantic errors on, linked to the installed library, and run. Exit
   status 0 when every call answers as expected. */
#include <rosdk.h>

#include <stddef.h>
#include <stdio.h>
#include <string.h>

/* The record layouts a C caller and the library must agree on. */
_Static_assert(sizeof(ST_Rp_ID) == 8, "ST_Rp_ID");
_Static_assert(sizeof(ST_Rp_ID_Ext) == 16, "ST_Rp_ID_Ext");
_Static_assert(sizeof(ST_Rp_DataTime) == 14, "ST_Rp_DataTime");
_Static_assert(offsetof(RoSDKHandle, object) == sizeof(void*), "RoSDKHandle");
_Static_assert(offsetof(ST_Rp_Device_Ext, DODevices) == 16 + 2 * sizeof(void*) + 4 * sizeof(ST_Rp_SubDevice_Ext_List),
               "ST_Rp_Device_Ext");
_Static_assert(offsetof(ST_Rp_ServerInfo, sessionNo) == 4 * sizeof(void*), "ST_Rp_ServerInfo");
_Static_assert(offsetof(ST_Rp_Event_Ext, eventID) == 32, "ST_Rp_Event_Ext");

static int failures;

static void expect(const char* what, int32_t actual, int32_t expected) {
  if (actual != expected) {
    fprintf(stderr, "%s: %d, expected %d\n", what, (int)actual, (int)expected);
    ++failures;
  }
}

int main(void) {
  RoSDKHandle refused = {RoSDK_TYPE_REFUSED, NULL};
  RoSDKHandle recorder = {RoSDK_TYPE_ROSP, NULL};
  RoSDKHandle* session = &refused;
  ST_Rp_DeviceList_Ext devices;
  ST_Rp_ServerInfo info;
  ST_Rp_ServerInfo* infoPointer = &info;
  ST_Rp_Frame frame;
  memset(&devices, 0, sizeof devices);
  memset(&info, 0, sizeof info);
  memset(&frame, 0, sizeof frame);

  expect("free list, null handle", RoSDK_FreeCameraList(NULL, &devices), RoSDK_ENULL);
  expect("free list, type 4", RoSDK_FreeCameraList(&refused, &devices), RoSDK_ETYPE);
  expect("free list, type 1", RoSDK_FreeCameraList(&recorder, &devices), RoSDK_OK);
  expect("free info, type 1", RoSDK_FreeServerInfo(&recorder, &infoPointer), RoSDK_OK);
  expect("logout, type 4", RoSDK_Logout(&refused), RoSDK_ETYPE);
  expect("authentication, type 2", RoSDK_LoginOnly(&session, RoSDK_TYPE_ROPP, L"admin", L"secret", L"127.0.0.1", 1),
         RoSDK_ETYPE);
  expect("authentication leaves null", session == NULL, 1);
  expect("play, null context", RoSDK_PlaybackPlay(NULL), RoSDK_ENULL);
  RoSDK_FreeFrameData(&frame);

  if (failures == 0) puts("flat interface answers a C11 caller");
  return failures == 0 ? 0 : 1;
}
