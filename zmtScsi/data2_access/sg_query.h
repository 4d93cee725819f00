// Single-shot SCSI and ATA queries to a drive or enclosure node through the platform's
// pass-through (platform/scsi_passthru.h): temperatures, power-on hours, SSD endurance,
// S.M.A.R.T. status, firmware revision, inquiry strings. ATA commands travel in ATA
// PASS-THROUGH (16). No query retries, caches or logs. The copies returned are malloc'ed; the
// caller frees them. Used by the SAS and the SATA collectors.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr size_t kSgAtaPageLen = 512;
constexpr size_t kSgInquiryLen = 252;
constexpr size_t kSgTempPageLen = 16;
constexpr size_t kSgIePageLen = 98;
constexpr size_t kSgSsmPageLen = 16;
constexpr size_t kSgBgScanPageLen = 32;

// All take an open descriptor of the drive node unless a path is named.
uint8_t* sgAtaReadDevStats(int fd, uint8_t page);
int sgAtaPowerOnHours(int fd);
// -1 when the page cannot be read (the device rejects it, or the pass-through fails).
int sgAtaEnduranceUsed(int fd);
int sgAtaMaxOperatingTemp(int fd);
int sgAtaHealthStatus(int fd);
char* sgAtaFirmwareRev(int fd);
uint8_t* sgAtaReadSctStatus(int fd);
// Host path of the node (opened read-write, non-blocking, under the host root). The outputs are
// not terminated beyond the cleared characters: pass zeroed buffers one larger than the field
// (vendor 9, product 17, revision 5). Always 1.
int sgScsiInquiry(const char* path, char* vendor, char* product, char* revision);
// dst holds dstSize bytes, zeroed by the caller; the serial is cut to dstSize - 1. 0 or 1.
int sgScsiSerialNumber(const char* path, char* dst, size_t dstSize);
uint8_t* sgScsiTemperaturePage(int fd);
int sgScsiCurrentTemp(const uint8_t* page);
int sgScsiReferenceTemp(const uint8_t* page);
int sgScsiIeTemperature(int fd);
// -1 when the page cannot be read (the device rejects it, or the pass-through fails).
int sgScsiEnduranceUsed(int fd);
int sgScsiPowerOnHours(int fd);

// The sense key of fixed-format (70h, 71h) or descriptor-format (72h, 73h) sense data.
uint8_t sgSenseKey(const uint8_t* sense, size_t len);

// The result parsers, on the bytes a query got back (len bytes; shorter input reads as absent).
int sgParseAtaPowerOnHours(const uint8_t* page, size_t len);      // page 1
int sgParseAtaEnduranceUsed(const uint8_t* page, size_t len);     // page 7
int sgParseAtaMaxOperatingTemp(const uint8_t* page, size_t len);  // page 5
// Sense bytes of S.M.A.R.T. RETURN STATUS: 1, 0 or -1 (sense key above 1).
int sgParseAtaHealth(const uint8_t* sense, size_t len);
// dst holds 9 bytes.
void sgParseAtaFirmwareRev(const uint8_t* identify, size_t len, char* dst);
void sgParseInquiry(const uint8_t* data, size_t len, char* vendor, char* product, char* revision);
// 0 when the page is the unit serial number page (then dst holds the serial), else 1.
int sgParseSerialNumber(const uint8_t* data, size_t len, char* dst, size_t dstSize);
int sgParseIeTemperature(const uint8_t* page, size_t len);
int sgParseScsiEndurance(const uint8_t* page, size_t len);
int sgParseScsiPowerOnHours(const uint8_t* page, size_t len);
