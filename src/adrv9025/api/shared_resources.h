// Ownership of the GPIOs between the features that drive or read them: each resource has an
// owner feature and a count of how often that feature holds it.
#pragma once

#include <cstdint>

#include "adrv9025/common/adrv9025_device.h"

// These values match the type column of the lookup table, and the list calls refuse a type above
// the analog one.
constexpr uint32_t ADRV9025_SHARED_RESOURCE_GPIO = 0;
constexpr uint32_t ADRV9025_SHARED_RESOURCE_GPIO_ANALOG = 1;

// Features that hold GPIOs.
constexpr uint32_t ADRV9025_FEATURE_TX_ATTEN_INC_DEC_PINS = 5;
// Up to four holds on one pin, so several users within this feature can share it.
constexpr uint32_t ADRV9025_FEATURE_RX_EXT_SLICER = 8;
// One hold per pin: a second acquire is refused even for the same feature.
constexpr uint32_t ADRV9025_FEATURE_RX_INT_SLICER = 9;
constexpr uint32_t ADRV9025_FEATURE_STREAM_GPIO = 11;
constexpr uint32_t ADRV9025_FEATURE_TX_ATTEN_UPDATE_PIN = 15;

// The instance counts from 0 within its type, so analog GPIO 0 is instance 0 here but id 19 in the
// single-resource calls below.
int32_t adrv9025_SharedResourceIdGet(adrv9025_device *device, uint32_t sharedResourceType, uint32_t instance,
                                     uint32_t *sharedResourceID);
int32_t adrv9025_SharedResourceAvailabilityCheck(adrv9025_device *device, uint32_t sharedResourceID,
                                                 uint8_t *available);
int32_t adrv9025_SharedResourceFeatureGet(adrv9025_device *device, uint32_t sharedResourceID, uint32_t *featureID);
int32_t adrv9025_SharedResourceFeatureMaxSemaphoreCntGet(adrv9025_device *device, uint32_t featureID,
                                                         uint8_t *maxSemaphoreCount);
int32_t adrv9025_SharedResourceAcquire(adrv9025_device *device, uint32_t sharedResourceID, uint32_t featureID,
                                       uint8_t *resourceAcquistionStatus);
// Holds are counted, so each granted acquire needs its own release, made with the same featureID.
int32_t adrv9025_SharedResourceRelease(adrv9025_device *device, uint32_t sharedResourceID, uint32_t featureID,
                                       uint8_t *resourceReleaseStatus);
// The array holds instance numbers, not ids. Set the status to 0 beforehand, because an empty list
// leaves it unwritten.
int32_t adrv9025_SharedResourcesAcquire(adrv9025_device *device, uint32_t sharedResourceType,
                                        const uint32_t sharedResourceArr[], uint8_t numSharedResources,
                                        uint32_t featureID, uint8_t *resourceAcquistionStatus);
int32_t adrv9025_SharedResourcesRelease(adrv9025_device *device, uint32_t sharedResourceType,
                                        const uint32_t sharedResourceArr[], uint8_t numSharedResources,
                                        uint32_t featureID, uint8_t *resourceReleaseStatus);
