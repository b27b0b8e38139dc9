/*
 * Keeps track of which feature holds each GPIO, so that two features do not end up using the same
 * pin at once. The state sits in the device's sharedResourceState array, indexed by resource id:
 * an owner feature, with 0 for free, and a count of holds. The list calls turn a type and instance
 * numbers into ids through a fixed table and pass each id to the single-resource acquire or
 * release. A status byte tells whether a hold was granted or given up, while the return value
 * carries the device's error state, so callers need to look at both.
 */
#include "adrv9025/api/shared_resources.h"

#include "adrv9025/api/api_report.h"

namespace {

// Maps a resource type, and the instance number within that type, to the flat id that indexes
// sharedResourceState.
struct lut_row {
    uint32_t type, instance, id;
};

// GPIOs 0..18 are ids 0..18, the analog GPIOs 0..7 ids 19..26.
constexpr auto kLut = [] {
    struct table {
        lut_row rows[ADRV9025_SHARED_RESOURCES];
    } t{};
    // Entry 19 becomes type 1 instance 0 and entry 26 becomes type 1 instance 7. Each id equals
    // its row position, so the ids index the state array without gaps.
    for (uint32_t i = 0; i < ADRV9025_SHARED_RESOURCES; ++i)
        t.rows[i] = i < 19 ? lut_row{0, i, i} : lut_row{1, i - 19, i};
    return t;
}();

// Both limits are inclusive, so the checks below refuse only values greater than them.
constexpr uint32_t kMaxFeature = 18;
constexpr uint32_t kMaxId = ADRV9025_SHARED_RESOURCES - 1;

}  // namespace

// Searches the table row by row for the pair; type 1 instance 2 gives id 21. When no row matches,
// the output is left unwritten and the error is reported.
int32_t adrv9025_SharedResourceIdGet(adrv9025_device *device, uint32_t sharedResourceType, uint32_t instance,
                                     uint32_t *sharedResourceID) {
    if (device == nullptr) return ACT_ERR_CHECK_PARAM;
    ADRV_NULL_CHECK(device, sharedResourceID, "sharedResourceID");
    for (const lut_row &row : kLut.rows)
        if (row.type == sharedResourceType && row.instance == instance) {
            *sharedResourceID = row.id;
            return adrv9025_ErrorOrZero(device);
        }
    ADRV_REFUSE_PARAM(device, "sharedResourceID", "Requested Shared Resource is not valid");
    return adrv9025_ErrorOrZero(device);
}

// Only the owner decides: the hold count is not consulted, because release clears the owner once
// the count has reached 0.
int32_t adrv9025_SharedResourceAvailabilityCheck(adrv9025_device *device, uint32_t sharedResourceID,
                                                 uint8_t *available) {
    if (device == nullptr) return ACT_ERR_CHECK_PARAM;
    ADRV_NULL_CHECK(device, available, "sharedResourceAvailable");
    if (sharedResourceID > kMaxId) ADRV_REFUSE_PARAM(device, "sharedResourceID", "sharedResourceID is not valid");
    *available = device->devStateInfo.sharedResourceState[sharedResourceID].owner == 0 ? 1 : 0;
    return adrv9025_ErrorOrZero(device);
}

int32_t adrv9025_SharedResourceFeatureGet(adrv9025_device *device, uint32_t sharedResourceID, uint32_t *featureID) {
    if (device == nullptr) return ACT_ERR_CHECK_PARAM;
    ADRV_NULL_CHECK(device, featureID, "featureID");
    if (sharedResourceID > kMaxId) ADRV_REFUSE_PARAM(device, "sharedResourceID", "sharedResourceID is not valid");
    *featureID = device->devStateInfo.sharedResourceState[sharedResourceID].owner;
    return adrv9025_ErrorOrZero(device);
}

// The limit is how often one feature may hold the same pin at the same time. A valid feature that
// is not listed in the switch gets a single hold.
int32_t adrv9025_SharedResourceFeatureMaxSemaphoreCntGet(adrv9025_device *device, uint32_t featureID,
                                                         uint8_t *maxSemaphoreCount) {
    if (device == nullptr) return ACT_ERR_CHECK_PARAM;
    ADRV_NULL_CHECK(device, maxSemaphoreCount, "maxSemaphoreCount");
    if (featureID > kMaxFeature)
        ADRV_REFUSE_PARAM(device, "featureID",
                          "The feature ID requested for retrieving maximum semaphore count is not valid");
    switch (featureID) {
        case 1: case 2: case 3: case 5: case 8: case 13: case 15: *maxSemaphoreCount = 4; break;
        default: *maxSemaphoreCount = 1; break;
    }
    return adrv9025_ErrorOrZero(device);
}

// Grants a hold when the resource is free, or when the same feature already owns it and is below
// its limit. A refusal leaves the status at 0 without reporting an error here. For feature 9,
// whose limit is 1, a second acquire of a pin is refused; for feature 8, whose limit is 4, the
// fifth is.
int32_t adrv9025_SharedResourceAcquire(adrv9025_device *device, uint32_t sharedResourceID, uint32_t featureID,
                                       uint8_t *resourceAcquistionStatus) {
    if (device == nullptr) return ACT_ERR_CHECK_PARAM;
    ADRV_NULL_CHECK(device, resourceAcquistionStatus, "resourceAcquistionStatus");
    if (featureID > kMaxFeature) ADRV_REFUSE_PARAM(device, "featureID", "featureID is not valid");
    if (sharedResourceID > kMaxId) ADRV_REFUSE_PARAM(device, "sharedResourceID", "sharedResourceID is not valid");
    *resourceAcquistionStatus = 0;
    uint8_t available = 0;
    int32_t result = adrv9025_SharedResourceAvailabilityCheck(device, sharedResourceID, &available);
    ADRV_REREPORT(device, result, "sharedResourceID", "Error while checking for shared resource availability");
    adrv9025_shared_resource &r = device->devStateInfo.sharedResourceState[sharedResourceID];
    if (available == 1) {
        r.owner = featureID;
        ++r.semaphore;
        *resourceAcquistionStatus = 1;
        return adrv9025_ErrorOrZero(device);
    }
    uint32_t owner = 0;
    result = adrv9025_SharedResourceFeatureGet(device, sharedResourceID, &owner);
    ADRV_REREPORT(device, result, "sharedResourceID", "Error while acquiring shared resource feature");
    uint8_t max = 1;
    // featureID has already passed the same limit check above, so this lookup has no reason to
    // fail and its return value is not used.
    adrv9025_SharedResourceFeatureMaxSemaphoreCntGet(device, featureID, &max);
    if (owner == featureID && r.semaphore < max) {
        ++r.semaphore;
        *resourceAcquistionStatus = 1;
    }
    return adrv9025_ErrorOrZero(device);
}

// Gives up one hold. Releasing a resource that is already free counts as success and changes
// nothing, while a resource owned by another feature is left as it is and the status stays 0.
int32_t adrv9025_SharedResourceRelease(adrv9025_device *device, uint32_t sharedResourceID, uint32_t featureID,
                                       uint8_t *resourceReleaseStatus) {
    if (device == nullptr) return ACT_ERR_CHECK_PARAM;
    ADRV_NULL_CHECK(device, resourceReleaseStatus, "resourceReleaseStatus");
    if (featureID > kMaxFeature) ADRV_REFUSE_PARAM(device, "featureID", "featureID is not valid");
    if (sharedResourceID > kMaxId) ADRV_REFUSE_PARAM(device, "sharedResourceID", "sharedResourceID is not valid");
    *resourceReleaseStatus = 0;
    uint8_t available = 0;
    int32_t result = adrv9025_SharedResourceAvailabilityCheck(device, sharedResourceID, &available);
    ADRV_REREPORT(device, result, "sharedResourceID", "Error while checking for shared resource availability");
    if (available == 1) {
        *resourceReleaseStatus = 1;
        return adrv9025_ErrorOrZero(device);
    }
    uint32_t owner = 0;
    result = adrv9025_SharedResourceFeatureGet(device, sharedResourceID, &owner);
    ADRV_REREPORT(device, result, "sharedResourceID", "Error while acquiring shared resource feature");
    if (owner != featureID) return adrv9025_ErrorOrZero(device);
    adrv9025_shared_resource &r = device->devStateInfo.sharedResourceState[sharedResourceID];
    // A count already at 0 stays 0 rather than wrapping.
    if (r.semaphore > 0) --r.semaphore;
    // The owner stays until the last hold goes. With two channels on one pin the count falls from
    // 2 to 1 and the pin remains reserved for the feature; the second release frees it.
    if (r.semaphore == 0) r.owner = 0;
    *resourceReleaseStatus = 1;
    return adrv9025_ErrorOrZero(device);
}

namespace {

// Common body of the two list calls, where single is the acquire or release function for one id.
// It stops at the first entry that fails, so status 1 after a list that is not empty means every
// entry succeeded. Entries handled before a failure keep the state they reached.
template <class Single>
int32_t for_each_resource(adrv9025_device *device, uint32_t type, const uint32_t list[], uint8_t count,
                          uint32_t featureID, uint8_t *status, const char *statusName, const char *typeMsg,
                          const char *failMsg, Single single) {
    if (device == nullptr) return ACT_ERR_CHECK_PARAM;
    ADRV_NULL_CHECK(device, status, statusName);
    if (featureID > kMaxFeature) ADRV_REFUSE_PARAM(device, "featureID", "featureID is not valid");
    if (type > ADRV9025_SHARED_RESOURCE_GPIO_ANALOG) ADRV_REFUSE_PARAM(device, "sharedResourceType", typeMsg);
    // An empty list returns before the list pointer is checked and leaves the status as the caller
    // set it.
    if (count == 0) return adrv9025_ErrorOrZero(device);
    ADRV_NULL_CHECK(device, list, "sharedResourceArr");
    for (uint8_t i = 0; i < count; ++i) {
        uint32_t id = 0;
        int32_t result = adrv9025_SharedResourceIdGet(device, type, list[i], &id);
        // This looks at the error recorded in the device rather than at result, so an error must
        // not be left standing when a list call begins.
        ADRV_RETURN_IF_ERROR(device);
        result = single(device, id, featureID, status);
        ADRV_REREPORT(device, result, statusName, failMsg);
        // The single call refuses without reporting, so the refusal is turned into an error here,
        // under the status name and message of the calling function.
        if (*status == 0) {
            ADRV_REPORT(device, ERRSRC_API, ERRCODE_CHECK_PARAM, ACT_ERR_CHECK_PARAM, statusName, failMsg);
            return adrv9025_ErrorOrZero(device);
        }
    }
    return adrv9025_ErrorOrZero(device);
}

}  // namespace

int32_t adrv9025_SharedResourcesAcquire(adrv9025_device *device, uint32_t sharedResourceType,
                                        const uint32_t sharedResourceArr[], uint8_t numSharedResources,
                                        uint32_t featureID, uint8_t *resourceAcquistionStatus) {
    return for_each_resource(
        device, sharedResourceType, sharedResourceArr, numSharedResources, featureID, resourceAcquistionStatus,
        "resourceAcquistionStatus", "Invalid sharedResourceType encountered in adrv9025_SharedResourcesAcquire function",
        "Error acquiring requested shared resource. Please check if the resource is already in use by another feature.",
        adrv9025_SharedResourceAcquire);
}

int32_t adrv9025_SharedResourcesRelease(adrv9025_device *device, uint32_t sharedResourceType,
                                        const uint32_t sharedResourceArr[], uint8_t numSharedResources,
                                        uint32_t featureID, uint8_t *resourceReleaseStatus) {
    return for_each_resource(
        device, sharedResourceType, sharedResourceArr, numSharedResources, featureID, resourceReleaseStatus,
        "resourceReleaseStatus", "Invalid sharedResourceType encountered in adrv9025_SharedResourcesRelease function",
        "Error releasing requested shared resource. Please check if the resource is already in use by another feature.",
        adrv9025_SharedResourceRelease);
}
