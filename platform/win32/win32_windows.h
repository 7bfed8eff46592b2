// The Windows headers of the Win32 platform, included before anything else in its files.
//
// Many Platform methods carry the name of the call they answer (CreateFile, CopyFile,
// RegOpenKeyEx...), which the headers define as macros for their W forms. The macros go, so those
// names stay ours; this layer always calls the W functions by their full names.
#pragma once

#include <objbase.h>
#include <shlwapi.h>
#include <windows.h>
#include <winioctl.h>
#include <winver.h>
// After windows.h: access lists, security descriptors and SID texts.
#include <aclapi.h>
#include <sddl.h>

#undef CopyFile
#undef CreateDirectory
#undef CreateFile
#undef CreateHardLink
#undef CreateProcess
#undef DefineDosDevice
#undef DeleteFile
#undef GetDiskFreeSpaceEx
#undef GetDriveType
#undef GetFileAttributes
#undef GetFileVersionInfo
#undef GetFileVersionInfoSize
#undef GetFirmwareEnvironmentVariable
#undef GetLogicalDriveStrings
#undef GetVolumeInformation
#undef GetVolumePathNamesForVolumeName
#undef GetWindowsDirectory
#undef InitiateSystemShutdownEx
#undef LookupPrivilegeValue
#undef MoveFileEx
#undef PathFileExists
#undef RegCreateKeyEx
#undef RegLoadKey
#undef RegOpenKeyEx
#undef RegSaveKey
#undef RegUnLoadKey
#undef SetFileAttributes
