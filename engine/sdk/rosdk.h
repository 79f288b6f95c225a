/*
 * Sentrova flat client interface (C11 and C++).
 *
 * One set of plain functions reaches every kind of server the client speaks
 * to. A session starts with RoSDK_Login or RoSDK_LoginOnly, which hand out an
 * RoSDKHandle whose type byte names the connection kind:
 *
 *   1  a recorder over the ROSP text protocol (live view, PTZ, I/O, talk,
 *      push registration, events, server information)
 *   2  a recorder over the ROPP text protocol (recordings and remote playback)
 *   3  a multi-server site; cameras addressed by a 64-bit camera key
 *   5  a multi-server site; cameras addressed by an ST_Rp_ID_Ext id pair
 *
 * Every function returns one of the RoSDK_* result codes below, or a code
 * passed through from the server connection behind the handle. Arguments are
 * checked in a fixed order: a null handle or required pointer gives
 * RoSDK_ENULL, a handle type the function does not serve gives RoSDK_ETYPE
 * (type 4 is never served), and on type 1 a session that has stopped gives
 * RoSDK_ENOTLOGGEDIN before anything is sent.
 *
 * A site session (types 3 and 5) is of use when RoSDK_Login or
 * RoSDK_LoginOnly returns RoSDK_OK: the login returns once the site's lists
 * have come in and each recording server the site names as running has its
 * session up or has failed every address once, within the login's time
 * limit (at the limit a site that is logged in is kept as far as it has
 * come). A command that cannot be sent is never reported as sent: PTZ,
 * preset and output calls for a recording server whose session is down
 * answer RoSDK_ENETWORK and send nothing; a recording query leaves such a
 * server out and answers RoSDK_ENETWORK only when no recording server with
 * cameras could be asked (see the recording queries); a camera or device
 * the site does not list (yet) answers RoSDK_EFAIL.
 *
 * Every handle the interface hands out is of one kind: a session (whose
 * handle is also a site's live-view and playback context), a type-1
 * live-view context, a type-2 playback context, or a callback registration.
 * The kind is checked with the type byte: a handle of a kind the function
 * does not take gives RoSDK_ETYPE even where its type byte is one the
 * function serves (a type-1 session given where its live-view context is
 * expected, or the other way round). A stream handle is looked at only when
 * the context it is given with handed it out and still holds it: any other
 * gives RoSDK_EFAIL, a site stream of the other kind (live or playback)
 * RoSDK_ETYPE.
 *
 * RoSDK_Logout ends the session with everything it handed out: its contexts
 * are closed, its streams stopped and its callback registrations removed,
 * whether or not the caller did so first. Other threads may go on calling
 * functions with the session's handles while it logs out: each such call
 * either ends before the logout frees what it uses or is refused as ended.
 * An opening of a context or a callback registration that the logout
 * overtakes is refused as ended too (RoSDK_ENOTLOGGEDIN) and hands out no
 * handle.
 * A logout frees the session's objects only once the calls made on its
 * handles on other threads have returned, and once the deferred ends of
 * contexts closed from inside callbacks have finished; made from inside a
 * callback, it returns at once and that waiting is done on a thread of the
 * library's. It waits for those calls however long they take: a site's
 * recording query (RoSDK_QueryRecordDates, RoSDK_QueryRecordFiles) in
 * flight holds it until every server asked has answered, up to 30 s when
 * one does not; any other call, until its server's reply or time-out. A
 * caller whose thread must not block that long logs out from another
 * thread, or from inside a callback.
 *
 * Closing a type-1 live-view context or a type-2 playback context works
 * the same way: the close ends the context's handle, so that no call on it
 * starts any more, and frees the context once the calls that other threads
 * began on it before have returned (from inside one of the context's
 * callbacks it returns at once, and that waiting and the end are done on a
 * thread of the library's). A site's contexts are its session handle,
 * which a close does not end: a stream started on another thread while the
 * site's live view or playback closes may be served after the close, and is
 * stopped or removed like any other. A handle that has ended (the
 * session's and those of its contexts and registrations after the logout, a
 * context after its close, a registration after its unregistration) gives
 * RoSDK_ENOTLOGGEDIN to every function that takes it, after the null, type
 * and kind checks, and nothing it held is touched; so does a stream of an
 * ended context. The free functions still release their records on an ended
 * session's handle. An ended handle's memory stays the interface's and is
 * handed out again only after several thousand other handles have ended.
 *
 * The library asks for no event loop of its caller: its timers and its
 * queued work run on threads of its own, every callback comes without the
 * caller's thread having to process events, and no call waits for a thread
 * of the caller to do anything. A plain C program, or any thread of one,
 * may call every function.
 *
 * The library frees only what it allocated: a handle the caller made
 * itself and gave to a close or a logout stays the caller's, with its
 * object set to null. Such a handle (a copy of one the interface handed
 * out, among others) is checked by its type byte alone and no call made
 * with it is counted: a logout or close through it waits for no call in
 * flight and ends none of the interface's handles, so it must not race
 * another call on the same session or context.
 *
 * At the program's end (return from main, exit) the ends of sessions and
 * contexts that callbacks logged out or closed, still running on the
 * library's threads, finish before the program's static objects and those of
 * the libraries it uses are destroyed, as far as those objects were made
 * before the first such end was handed to a library thread (one made later,
 * such as a function's static first reached after that, may be destroyed
 * first): a program may log out from a callback and return from main at
 * once. Its exit then takes as long as those ends (a site's logout, a
 * recorder's reply to a logout, each bounded by its server's time-out);
 * exit() called from inside a callback does not wait for them. The library's
 * own process-wide state is never destroyed. Sessions still logged in at the
 * program's end are not ended by it: a program logs out of each before it
 * ends.
 *
 * Texts are wide strings of 32-bit units (UTF-32), zero-terminated. Every
 * text, array and list the interface fills is released by the matching
 * RoSDK_Free* function, which resets the caller's record to size 0 and null
 * items; freeing a record twice is harmless. The caller always owns the outer
 * record.
 *
 * Callbacks run on the thread of the connection that produced the data and
 * receive the caller's user context pointer unchanged as their last argument:
 * frame and audio callbacks on the stream's decoding thread; status callbacks
 * on the stream's receiving thread, except that a type-1 stream reports its
 * connection (1001) on the thread that connects it, which is the caller's own
 * thread inside RoSDK_StartLiveStream[ById] (the stream is written to *stream
 * before that) or the live view's reconnect thread; event callbacks on the
 * recorder's text-session thread (type 1) or the site's dispatcher thread
 * (types 3 and 5). On types 3 and 5 a playback stream may also be handed, as
 * it starts, the picture its camera's playback already shows, and a stream
 * whose start fails at once reports the loss (1005, 1007): those callbacks
 * come on a thread of the library's own (on the callback's own thread when a
 * callback started the stream), before or after the start function has
 * returned. No other callback comes on the caller's thread. A callback may
 * call any function of this interface, including stopping its own stream,
 * unregistering itself, closing its live view and logging out: such a call
 * returns without waiting for the callback's own thread, and what ends that
 * thread finishes on another thread once the callback has returned (a logout
 * from inside a callback answers RoSDK_OK without waiting for the recorder's
 * reply). Once a stop, unregister or logout has returned, the callbacks it
 * ended are not called again; only when it was called from inside a callback
 * (of any kind, of any stream or session) may a call of what it ended,
 * already running on another thread, still be finishing: such a call never
 * waits for other threads, so two callbacks on two threads may each end what
 * the other belongs to (a frame callback unregistering an event callback that
 * is stopping the frame's stream) without waiting for each other.
 *
 * The records that hold C++ strings and growable arrays, and the functions
 * that take them, are in rosdk.hpp.
 */
#ifndef SENTROVA_ROSDK_H
#define SENTROVA_ROSDK_H

#include <stddef.h>
#include <stdint.h>
#include <wchar.h>

#ifdef __cplusplus
static_assert(sizeof(wchar_t) == 4, "interface texts are 32-bit units");
namespace rosdk {
extern "C" {
#else
_Static_assert(sizeof(wchar_t) == 4, "interface texts are 32-bit units");
#endif

/* Result codes. */
enum {
  RoSDK_OK = 0,
  RoSDK_ENOSITE = 1,      /* passed through: a multi-server site without its model */
  RoSDK_EUNREGISTER = 2,  /* passed through: an unregistration refused */
  RoSDK_EREFUSED = 3,     /* passed through: the server refused the login */
  RoSDK_EFAIL = 4,        /* failed, not found, or the handle holds no object */
  RoSDK_ETYPE = 5,        /* the handle's type is not served by the function */
  RoSDK_ENOFRAME = 6,     /* passed through: no frame yet */
  RoSDK_ENETWORK = 7,     /* passed through: network failure */
  RoSDK_ENULL = 8,        /* a required handle or pointer is null */
  RoSDK_ENOTLOGGEDIN = 9, /* the session behind the handle has ended */
  RoSDK_EPRESETFULL = 10  /* passed through: no free preset slot */
};

/* Handle types. */
enum { RoSDK_TYPE_ROSP = 1, RoSDK_TYPE_ROPP = 2, RoSDK_TYPE_SITE = 3, RoSDK_TYPE_REFUSED = 4, RoSDK_TYPE_SITE_EXT = 5 };

/* Status codes a stream's status callback receives. */
enum {
  RoSDK_STREAM_RECORD_OPEN = 1001, /* the playback recording is open */
  RoSDK_STREAM_NO_DATA = 1004,
  RoSDK_STREAM_LIVE_LOST = 1005,
  RoSDK_STREAM_PLAYBACK_LOST = 1007,
  RoSDK_STREAM_UNSUPPORTED = 1009,     /* unsupported format */
  RoSDK_STREAM_STEP_FEEDBACK_1 = 1502, /* playback frame-step feedback */
  RoSDK_STREAM_STEP_FEEDBACK_2 = 1503,
  RoSDK_STREAM_STEP_FEEDBACK_3 = 1512,
  RoSDK_STREAM_STEP_FEEDBACK_4 = 1513
};

/* Stream profiles (the text-protocol recorders' fourth profile is Normal). */
enum { RoSDK_PROFILE_NORMAL = 0, RoSDK_PROFILE_ORIGINAL = 1, RoSDK_PROFILE_LOW = 2, RoSDK_PROFILE_MINIMUM = 3 };

/* Picture formats a frame callback receives. */
enum { RoSDK_PICTURE_I420 = 0, RoSDK_PICTURE_RGB24 = 1, RoSDK_PICTURE_BGR24 = 2 };

/* The colour a stream's picture declares (RoSDK_GetStreamColour): the range
   of its YUV levels (limited: luma 16-235, chroma 16-240; full: 0-255) and
   the matrix that maps them to RGB. */
enum { RoSDK_COLOUR_RANGE_LIMITED = 0, RoSDK_COLOUR_RANGE_FULL = 1 };
enum { RoSDK_COLOUR_MATRIX_BT601 = 0, RoSDK_COLOUR_MATRIX_BT709 = 1 };

/* PTZ commands (ST_Rp_PTZCommand.command) and the record each one points to. */
enum {
  RoSDK_PTZ_STOP = 0,         /* ST_Rp_PTZMove: the axes to stop */
  RoSDK_PTZ_MOVE = 1,         /* ST_Rp_PTZMove: the directions to move in */
  RoSDK_PTZ_AUTOFOCUS = 2,    /* none */
  RoSDK_PTZ_HOME = 3,         /* none */
  RoSDK_PTZ_NOTHING = 4,      /* none */
  RoSDK_PTZ_PRESET_GO = 5,    /* preset record */
  RoSDK_PTZ_PRESET_SET = 6,   /* preset record, with its name */
  RoSDK_PTZ_PRESET_CLEAR = 7, /* preset record */
  RoSDK_PTZ_PATROL_START = 8, /* none */
  RoSDK_PTZ_PATROL_STOP = 9,  /* none */
  RoSDK_PTZ_JOYSTICK = 10     /* ST_Rp_PTZMove: speeds x, y, z */
};

/* Session handle, and the live-view and playback context handles of the same form. */
typedef struct RoSDKHandle {
  uint8_t type;
  void* object;
} RoSDKHandle;

/* A callback registration; the caller keeps it opaque and gives it back to unregister. */
typedef struct RoSDKCallbackHandle {
  uint8_t type;
  void* registration;
} RoSDKCallbackHandle;

/* A live or playback stream; opaque to the caller. */
typedef void* RoSDKStream;

/* Identifiers and time. A camera key packs an ST_Rp_ID into 64 bits:
   centralID in the low half, localID in the high half. */
typedef struct ST_Rp_ID {
  int32_t centralID;
  int32_t localID;
} ST_Rp_ID;

typedef struct ST_Rp_ID_Ext {
  uint64_t centralID;
  uint64_t localID;
} ST_Rp_ID_Ext;

typedef struct ST_Rp_DataTime {
  uint16_t year;
  uint16_t month;
  uint16_t day;
  uint16_t hour;
  uint16_t minute;
  uint16_t second;
  uint16_t millisecond;
} ST_Rp_DataTime;

/* Devices, array form. */
typedef struct ST_Rp_SubDevice_Ext {
  ST_Rp_ID_Ext ID;
  wchar_t* name;
  wchar_t* description;
} ST_Rp_SubDevice_Ext;

typedef struct ST_Rp_SubDevice_Ext_List {
  uint64_t size;
  ST_Rp_SubDevice_Ext* items;
} ST_Rp_SubDevice_Ext_List;

typedef struct ST_Rp_Device_Ext {
  ST_Rp_ID_Ext ID;
  wchar_t* name;
  wchar_t* description;
  ST_Rp_SubDevice_Ext_List SensorDevices;
  ST_Rp_SubDevice_Ext_List PTZDevices;
  ST_Rp_SubDevice_Ext_List AudioDevices;
  ST_Rp_SubDevice_Ext_List DIDevices;
  ST_Rp_SubDevice_Ext_List DODevices;
} ST_Rp_Device_Ext;

typedef struct ST_Rp_Device_Ext_List {
  uint64_t size;
  ST_Rp_Device_Ext* items;
} ST_Rp_Device_Ext_List;

typedef struct ST_Rp_DeviceGroup_Ext {
  wchar_t* name;
  wchar_t* description;
  ST_Rp_Device_Ext_List Devices;   /* cameras */
  ST_Rp_Device_Ext_List IODevices; /* I/O devices */
} ST_Rp_DeviceGroup_Ext;

typedef struct ST_Rp_DeviceGroup_Ext_List {
  uint64_t size;
  ST_Rp_DeviceGroup_Ext* items;
} ST_Rp_DeviceGroup_Ext_List;

typedef struct ST_Rp_DeviceList_Ext {
  ST_Rp_DeviceGroup_Ext_List PhysicalGroup;
  ST_Rp_DeviceGroup_Ext_List LogicalGroup;
} ST_Rp_DeviceList_Ext;

/* Servers of a multi-server site. */
typedef struct ST_Rp_Server {
  ST_Rp_ID_Ext ID; /* centralID the server id, localID 0 */
  int32_t number;
  wchar_t* name;
  wchar_t* description;
} ST_Rp_Server;

typedef struct ST_Rp_ServerList {
  int32_t size;
  ST_Rp_Server* items;
} ST_Rp_ServerList;

/* PTZ. */
typedef struct ST_Rp_PTZPreset_CS {
  int32_t presetNo;
  wchar_t* name;
} ST_Rp_PTZPreset_CS;

typedef struct ST_Rp_PTZPreset_CS_List {
  uint64_t size;
  ST_Rp_PTZPreset_CS* items;
} ST_Rp_PTZPreset_CS_List;

typedef struct ST_Rp_PTZCommand {
  uint32_t command;     /* RoSDK_PTZ_* */
  const void* argument; /* the command's record, or null */
} ST_Rp_PTZCommand;

/* pan 0 none, 1 left, 2 right; tilt 0 none, 1 up, 2 down; zoom 0 none, 1 in,
   2 out; focus 0 none, 1 near, 2 far; x, y, z joystick speeds. */
typedef struct ST_Rp_PTZMove {
  int32_t pan;
  int32_t tilt;
  int32_t zoom;
  int32_t focus;
  int32_t x;
  int32_t y;
  int32_t z;
} ST_Rp_PTZMove;

/* Stream profiles. */
typedef struct ST_Rp_StreamProfile_CS {
  int32_t profile; /* RoSDK_PROFILE_* */
  wchar_t* frameRate;
  wchar_t* bitRate;
  wchar_t* resolution;
  wchar_t* videoFormat;
  wchar_t* quality;
} ST_Rp_StreamProfile_CS;

typedef struct ST_Rp_StreamProfile_CS_List {
  uint64_t size;
  ST_Rp_StreamProfile_CS* items;
} ST_Rp_StreamProfile_CS_List;

/* Server information and push registration. */
typedef struct ST_Rp_ServerInfo {
  wchar_t* serverType;
  wchar_t* version;
  wchar_t* modelType;
  wchar_t* oemName;
  int32_t sessionNo;
  int32_t allowChannels;
  int32_t allowSmartGuard;
  int32_t allowPOS;
  int32_t allowCounting;
  int32_t eMap;
  int32_t serverKind; /* 0 console, 1 recorder, 2 another type, -1 unknown */
} ST_Rp_ServerInfo;

/* The three texts stay owned by the caller. */
typedef struct ST_Rp_PushInfo {
  const wchar_t* deviceID;
  const wchar_t* deviceName;
  const wchar_t* info;
} ST_Rp_PushInfo;

/* Recording logs. */
typedef struct ST_Rp_ScheduleLog {
  ST_Rp_ID ID;
  ST_Rp_DataTime startTime;
  ST_Rp_DataTime endTime;
  int32_t type;
} ST_Rp_ScheduleLog;

typedef struct ST_Rp_ScheduleLogList {
  int32_t size;
  ST_Rp_ScheduleLog* items;
} ST_Rp_ScheduleLogList;

typedef struct ST_Rp_ScheduleLogListList {
  int32_t size;
  ST_Rp_ScheduleLogList* logListList;
} ST_Rp_ScheduleLogListList;

typedef struct ST_Rp_RecordLogExt {
  ST_Rp_ID_Ext ID;
  ST_Rp_DataTime startTime;
  ST_Rp_DataTime endTime;
} ST_Rp_RecordLogExt;

typedef struct ST_Rp_RecordLogListExt {
  int32_t size;
  ST_Rp_RecordLogExt* items;
} ST_Rp_RecordLogListExt;

typedef struct ST_Rp_RecordLogListListExt {
  int32_t size;
  ST_Rp_RecordLogListExt* logListList;
} ST_Rp_RecordLogListListExt;

/* Talk, frames, events. */
typedef struct ST_Rp_TalkAudioFormat {
  int32_t channels;
  int32_t bitsPerSample;
  int32_t sampleRate;
  int32_t samplesPerPacket;
} ST_Rp_TalkAudioFormat;

typedef struct ST_Rp_Frame {
  ST_Rp_DataTime time;
  uint8_t* data; /* released with RoSDK_FreeFrameData */
  int32_t length;
  int32_t width;
  int32_t height;
} ST_Rp_Frame;

typedef struct ST_Rp_Event {
  ST_Rp_DataTime occurTime;
  ST_Rp_ID sourceID;
  int32_t eventID;
  wchar_t* auxiliaryCode;
  wchar_t* description;
  wchar_t* sourceName;
} ST_Rp_Event;

typedef struct ST_Rp_Event_Ext {
  ST_Rp_DataTime occurTime;
  ST_Rp_ID_Ext sourceID;
  int32_t eventID;
  wchar_t* auxiliaryCode;
  wchar_t* description;
  wchar_t* sourceName;
} ST_Rp_Event_Ext;

/* Callbacks. Frame: I420 (length = width * height * 3 / 2) or RGB24/BGR24
   (length = width * height * 3) by the stream's picture format. The event
   records are valid for the duration of the call only.
   On sites (types 3 and 5) a frame comes with the time of its picture (its
   presentation time, in local time as RoSDK_PlaybackGetTime tells it; all
   zero for a picture without one); their audio blocks come with an all-zero
   time. A playback stream receives no picture of an earlier playback of
   its camera: its first picture is one of its own playback. */
typedef void (*RoSDK_FrameCallback)(ST_Rp_DataTime time, const uint8_t* data, int32_t length, int32_t width,
                                    int32_t height, void* user);
typedef void (*RoSDK_AudioCallback)(ST_Rp_DataTime time, const uint8_t* data, int32_t length, int32_t sampleRate,
                                    int32_t bitsPerSample, int32_t channels, void* user);
typedef void (*RoSDK_StatusCallback)(int32_t code, void* user);
typedef void (*RoSDK_EventCallback)(const ST_Rp_Event* event, void* user);
typedef void (*RoSDK_SiteEventCallback)(const ST_Rp_Event_Ext* event, void* user);

/* ---- Session ---------------------------------------------------------- */

/* Creates a handle of the given type and logs in fully (types 1, 2, 3, 5).
   On success stores the handle in *out; on failure destroys what it made,
   leaves *out untouched and returns the failing code. */
int32_t RoSDK_Login(RoSDKHandle** out, uint8_t type, const wchar_t* user, const wchar_t* password, const wchar_t* host,
                    int32_t port);
/* Authenticates only (types 1, 3, 5). *out receives the handle at once and
   is set back to null on any failure. */
int32_t RoSDK_LoginOnly(RoSDKHandle** out, uint8_t type, const wchar_t* user, const wchar_t* password,
                        const wchar_t* host, int32_t port);
/* Ends, from another thread, the logins into *out (RoSDK_Login or
   RoSDK_LoginOnly given this out) while `cancelled` is 1: a site login
   (types 3 and 5) under way returns RoSDK_EFAIL promptly, having ended and
   destroyed what it made, and a login that would start into out returns
   RoSDK_EFAIL at once without connecting; a recorder login (types 1 and 2)
   under way runs to its own end. 0 lifts the mark, which the caller does
   before the variable goes. RoSDK_ENULL for a null out. */
int32_t RoSDK_CancelLogin(RoSDKHandle** out, uint8_t cancelled);
/* Logs out and destroys the handle, even when the server's logout failed
   (whose code is returned). A type-4 handle is refused and stays allocated. */
int32_t RoSDK_Logout(RoSDKHandle* handle);

/* ---- Lists ------------------------------------------------------------ */

int32_t RoSDK_GetDeviceList(RoSDKHandle* handle, ST_Rp_DeviceList_Ext* list);
int32_t RoSDK_GetRecordingServerCameras(RoSDKHandle* handle, uint64_t serverId0, uint64_t serverId1,
                                        ST_Rp_DeviceList_Ext* list);
int32_t RoSDK_FreeCameraList(RoSDKHandle* handle, ST_Rp_DeviceList_Ext* list);
int32_t RoSDK_GetServerList(RoSDKHandle* handle, ST_Rp_ServerList* list);
int32_t RoSDK_FreeServerList(RoSDKHandle* handle, ST_Rp_ServerList* list);
/* The 32-bit number of a site's device; RoSDK_ENOSITE when there is no such device. */
int32_t RoSDK_GetDeviceValue(RoSDKHandle* handle, uint64_t serverId, uint64_t deviceId, uint32_t* value);
/* Asks a site to fetch the device list of a server for the given devices
   (the localID of each entry is a device id). */
int32_t RoSDK_RequestRemoteInfo(RoSDKHandle* handle, const ST_Rp_ID_Ext* server, uint32_t count,
                                const ST_Rp_ID_Ext* devices);

/* ---- Session events --------------------------------------------------- */

/* A registration still held at the session's logout is removed by it. */
int32_t RoSDK_RegisterEventCallback(RoSDKHandle* handle, RoSDKCallbackHandle** out, RoSDK_EventCallback callback,
                                    void* user);
int32_t RoSDK_RegisterSiteEventCallback(RoSDKHandle* handle, RoSDKCallbackHandle** out,
                                        RoSDK_SiteEventCallback callback, void* user);
int32_t RoSDK_UnregisterEventCallback(RoSDKCallbackHandle* registration);
int32_t RoSDK_UnregisterSiteEventCallback(RoSDKCallbackHandle* registration);

/* ---- Live view -------------------------------------------------------- */

/* The context of type 1 is a new handle, closed with RoSDK_CloseLiveView
   or by the session's logout; on sites it is the session handle itself. */
int32_t RoSDK_OpenLiveView(RoSDKHandle* session, RoSDKHandle** context);
int32_t RoSDK_CloseLiveView(RoSDKHandle* context);
/* A stream handed out is always stopped with RoSDK_StopLiveStream, also when
   its start failed on the server side. */
int32_t RoSDK_StartLiveStream(RoSDKHandle* context, RoSDKStream* stream, uint64_t cameraKey, int32_t profile,
                              int32_t pictureFormat, RoSDK_FrameCallback onFrame, void* frameUser,
                              RoSDK_AudioCallback onAudio, void* audioUser, RoSDK_StatusCallback onStatus,
                              void* statusUser);
int32_t RoSDK_StartLiveStreamById(RoSDKHandle* context, RoSDKStream* stream, uint64_t id0, uint64_t id1,
                                  int32_t profile, int32_t pictureFormat, RoSDK_FrameCallback onFrame, void* frameUser,
                                  RoSDK_AudioCallback onAudio, void* audioUser, RoSDK_StatusCallback onStatus,
                                  void* statusUser);
/* A null stream gives RoSDK_ENULL. */
int32_t RoSDK_StopLiveStream(RoSDKHandle* context, RoSDKStream stream);
int32_t RoSDK_StopLiveStream2(RoSDKHandle* context, RoSDKStream stream);
/* On type 1 both switch the recorder's audio: once the recorder has ended
   the session they send nothing and give RoSDK_ENOTLOGGEDIN. */
int32_t RoSDK_EnableLiveAudio(RoSDKHandle* context, RoSDKStream stream);
int32_t RoSDK_DisableLiveAudio(RoSDKHandle* context);

/* The declared colour (RoSDK_COLOUR_*) of the picture a live or playback
   stream's frame callback is receiving. The frame callback's parameters stay
   as they are: the stream records the colour of each picture before it calls
   the frame callback, so a frame callback that asks for its own stream gets
   the colour of the picture in hand; asked from elsewhere, the answer is the
   colour of the newest picture. Before the first picture the answer is
   limited range, BT.601, as for pictures that declare nothing. I420
   pictures come in that colour; RGB24 and BGR24 pictures were already
   converted with it. Served for sites' live and playback streams (their
   context is the session handle), a ROSP live view's streams and a ROPP
   playback context's streams; other handles give RoSDK_ETYPE, a stream the
   context did not hand out RoSDK_EFAIL, null outputs RoSDK_ENULL. Takes no
   lock that a delivery holds: callable from inside any callback. */
int32_t RoSDK_GetStreamColour(RoSDKHandle* context, RoSDKStream stream, int32_t* range, int32_t* matrix);

/* ---- Digital I/O ------------------------------------------------------ */

/* Outputs are written only when the query succeeds. */
int32_t RoSDK_QueryIOState(RoSDKHandle* handle, uint64_t key, int32_t* state);
int32_t RoSDK_QueryIOStateById(RoSDKHandle* handle, uint64_t id0, uint64_t id1, int32_t* state);
int32_t RoSDK_GetOutputPrivilege(RoSDKHandle* handle, uint64_t key, int32_t* privilege);
int32_t RoSDK_GetOutputPrivilegeById(RoSDKHandle* handle, uint64_t id0, uint64_t id1, int32_t* privilege);
int32_t RoSDK_SetOutput(RoSDKHandle* handle, uint64_t key, uint64_t state);
int32_t RoSDK_SetOutputById(RoSDKHandle* handle, uint64_t id0, uint64_t id1, uint64_t state);

/* ---- PTZ and presets -------------------------------------------------- */

/* Preset commands point to an ST_Rp_PTZPreset_CS. */
int32_t RoSDK_ControlPTZById(RoSDKHandle* handle, uint64_t id0, uint64_t id1, const ST_Rp_PTZCommand* command);
int32_t RoSDK_GetPresetsById(RoSDKHandle* handle, uint64_t id0, uint64_t id1, ST_Rp_PTZPreset_CS_List* presets);
int32_t RoSDK_FreePresets(RoSDKHandle* handle, ST_Rp_PTZPreset_CS_List* presets);

/* ---- Talk and capabilities -------------------------------------------- */

/* A bit set: 1 audio, 2 talk, 4 PTZ, 8 an associated I/O device. */
int32_t RoSDK_GetTalkCapability(RoSDKHandle* handle, uint64_t key, uint64_t* capability);
int32_t RoSDK_StartTalk(RoSDKHandle* handle, uint64_t key, ST_Rp_TalkAudioFormat* format);
int32_t RoSDK_StopTalk(RoSDKHandle* handle);
/* Null data gives RoSDK_ENULL. */
int32_t RoSDK_SendTalkAudio(RoSDKHandle* handle, const uint8_t* data, uint32_t length);
int32_t RoSDK_QuerySupportAudio(RoSDKHandle* handle, const uint64_t* key);
int32_t RoSDK_GetPTZInfo(RoSDKHandle* handle, const uint64_t* key);
int32_t RoSDK_QueryIODevices(RoSDKHandle* handle);
int32_t RoSDK_GetStreamProfiles(RoSDKHandle* handle);
int32_t RoSDK_GetCameraProfilesById(RoSDKHandle* handle, uint64_t id0, uint64_t id1,
                                    ST_Rp_StreamProfile_CS_List* profiles);
int32_t RoSDK_FreeCameraProfiles(RoSDKHandle* handle, ST_Rp_StreamProfile_CS_List* profiles);

/* ---- Push registration and server information ------------------------- */

int32_t RoSDK_RegisterPushNotification(RoSDKHandle* handle, const ST_Rp_PushInfo* info);
int32_t RoSDK_UnregisterPushNotification(RoSDKHandle* handle, const ST_Rp_PushInfo* info);
int32_t RoSDK_GetServerId(RoSDKHandle* handle, wchar_t** serverId);
/* Releases the text; the caller's pointer variable is left as it was. */
int32_t RoSDK_FreeServerId(RoSDKHandle* handle, wchar_t* serverId);
int32_t RoSDK_GetServerInfo(RoSDKHandle* handle, ST_Rp_ServerInfo** info);
/* Releases the four texts and clears the record. */
int32_t RoSDK_FreeServerInfo(RoSDKHandle* handle, ST_Rp_ServerInfo** info);

/* ---- Recording queries ------------------------------------------------ */

int32_t RoSDK_QueryRecordDays(RoSDKHandle* handle, ST_Rp_DataTime day, ST_Rp_ScheduleLogList* logs);
int32_t RoSDK_QueryRecordLogs(RoSDKHandle* handle, ST_Rp_DataTime day, ST_Rp_ScheduleLogListList* logs);
int32_t RoSDK_FreeRecordDays(RoSDKHandle* handle, ST_Rp_ScheduleLogList* logs);
int32_t RoSDK_FreeRecordLogs(RoSDKHandle* handle, ST_Rp_ScheduleLogListList* logs);
/* On types 3 and 5 these ask every recording server of the site that has
   cameras, and answer what those that could be asked reported. When none
   could (each disconnected, or each fetch failed), they answer
   RoSDK_ENETWORK with the list's size -1 (for RoSDK_QueryRecordFiles the
   outer and the inner size): "not asked", as opposed to size 0, "nothing
   recorded". When only some could, they answer RoSDK_OK with what those
   reported; RoSDK_QueryRecordDatesEx tells that apart from a complete
   answer: on RoSDK_OK it also writes to *unanswered (a required pointer)
   how many recording servers with cameras are missing from the list,
   because they were disconnected and not asked or because their fetch
   failed; 0 means every one answered (always so on type 2, which asks its
   one recorder). A query counts only the failures of the fetches it asked
   for and the servers' answers to its own day: the fetches of queries made
   at once on one session, and those an earlier query that timed out left
   behind, do not answer for it, of its own day neither, except that a
   server's answer to the day given at the very moment the query asks that
   server may end its wait for it before its own fetch has answered. The
   free functions release either. */
int32_t RoSDK_QueryRecordDates(RoSDKHandle* handle, ST_Rp_DataTime day, ST_Rp_RecordLogListExt* logs);
int32_t RoSDK_QueryRecordDatesEx(RoSDKHandle* handle, ST_Rp_DataTime day, ST_Rp_RecordLogListExt* logs,
                                 int32_t* unanswered);
int32_t RoSDK_QueryRecordFiles(RoSDKHandle* handle, ST_Rp_DataTime day, ST_Rp_RecordLogListListExt* logs);
int32_t RoSDK_FreeRecordDates(RoSDKHandle* handle, ST_Rp_RecordLogListExt* logs);
int32_t RoSDK_FreeRecordFiles(RoSDKHandle* handle, ST_Rp_RecordLogListListExt* logs);

/* ---- Playback --------------------------------------------------------- */

/* The context of type 2 is a new handle, closed with RoSDK_ClosePlayback
   or by the session's logout; on sites it is the session handle itself. */
int32_t RoSDK_OpenPlayback(RoSDKHandle* session, RoSDKHandle** context);
int32_t RoSDK_ClosePlayback(RoSDKHandle* context);
int32_t RoSDK_AddPlaybackStream(RoSDKHandle* context, RoSDKStream* stream, uint64_t cameraKey, int32_t pictureFormat,
                                RoSDK_FrameCallback onFrame, void* frameUser, RoSDK_AudioCallback onAudio,
                                void* audioUser, RoSDK_StatusCallback onStatus, void* statusUser);
int32_t RoSDK_AddPlaybackStreamEx(RoSDKHandle* context, RoSDKStream* stream, uint64_t cameraKey, int32_t pictureFormat,
                                  int32_t channelOption, RoSDK_FrameCallback onFrame, void* frameUser,
                                  RoSDK_AudioCallback onAudio, void* audioUser, RoSDK_StatusCallback onStatus,
                                  void* statusUser);
int32_t RoSDK_AddPlaybackStreamById(RoSDKHandle* context, RoSDKStream* stream, uint64_t id0, uint64_t id1,
                                    int32_t pictureFormat, RoSDK_FrameCallback onFrame, void* frameUser,
                                    RoSDK_AudioCallback onAudio, void* audioUser, RoSDK_StatusCallback onStatus,
                                    void* statusUser);
int32_t RoSDK_AddPlaybackStreamByIdEx(RoSDKHandle* context, RoSDKStream* stream, uint64_t id0, uint64_t id1,
                                      int32_t pictureFormat, int32_t channelOption, RoSDK_FrameCallback onFrame,
                                      void* frameUser, RoSDK_AudioCallback onAudio, void* audioUser,
                                      RoSDK_StatusCallback onStatus, void* statusUser);
int32_t RoSDK_RemovePlaybackStream(RoSDKHandle* context, RoSDKStream stream);
int32_t RoSDK_RemovePlaybackStream2(RoSDKHandle* context, RoSDKStream stream);
int32_t RoSDK_SetPlaybackAudio(RoSDKHandle* context, RoSDKStream stream);
int32_t RoSDK_PlaybackOpenRecord(RoSDKHandle* context, ST_Rp_DataTime start, ST_Rp_DataTime end);
int32_t RoSDK_PlaybackSeek(RoSDKHandle* context, ST_Rp_DataTime time);
int32_t RoSDK_PlaybackPlay(RoSDKHandle* context);
int32_t RoSDK_PlaybackReversePlay(RoSDKHandle* context);
int32_t RoSDK_PlaybackPause(RoSDKHandle* context);
int32_t RoSDK_PlaybackNextFrame(RoSDKHandle* context);
int32_t RoSDK_PlaybackPreviousFrame(RoSDKHandle* context);
int32_t RoSDK_PlaybackSetSpeed(RoSDKHandle* context, float speed);
int32_t RoSDK_PlaybackGetSpeed(RoSDKHandle* context, float* speed);
int32_t RoSDK_PlaybackGetTime(RoSDKHandle* context, ST_Rp_DataTime* time);
int32_t RoSDK_PlaybackGetState(RoSDKHandle* context, int32_t* state);
/* Fills frame->data with a new buffer; release it with RoSDK_FreeFrameData. */
int32_t RoSDK_PlaybackGetCurrentFrame(RoSDKHandle* context, RoSDKStream stream, ST_Rp_Frame* frame);
/* Releases a frame's data buffer and clears the record; a null record or
   buffer is ignored. */
void RoSDK_FreeFrameData(ST_Rp_Frame* frame);

#ifdef __cplusplus
} /* extern "C" */
} /* namespace rosdk */
/* C++ callers use the names as C callers do. The library's own code defines
   ROSDK_NO_GLOBAL_NAMES: it keeps them in their namespace, apart from the
   server connections' records of the same names. */
#ifndef ROSDK_NO_GLOBAL_NAMES
using namespace rosdk;  // NOLINT(google-global-names-in-headers)
#endif
#endif

#endif /* SENTROVA_ROSDK_H */
