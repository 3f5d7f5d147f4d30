// The driver check at launch: compares the audio-server plug-in shipped in the application
// bundle with the one installed for the audio server, installs the shipped one when they
// differ or when the plug-in's device "VoxtrelEngine:0" is missing, waits for the device, and
// hands the result to onDriverReady. Beside it, the installed version for the about window and
// the ending of the engine processes.
//
// The installed location is the simulated audio server's plug-in folder, which belongs to the
// user: installing removes the old bundle, copies the shipped one into a temporary sibling and
// renames it into place, then restarts the server through its own interface. No shell, script
// or process name is involved.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

// Receives whether the plug-in's device was found.
using DriverReadyCompletion = std::function<void(bool found)>;

// The driver check's result: true runs what start-up gives the ready driver
// (DevicesNeighbours.driverReady: connect to the engine, watch the devices); false ends the
// program with the fatal alert "Driver intallation failed". Main thread.
void onDriverReady(bool ready);

// Stands where the administrator-password dialog was. The default grants, since nothing
// privileged is touched; a refusal makes the installation fail.
class DriverInstallAuthorizer {
public:
    virtual ~DriverInstallAuthorizer() = default;
    virtual bool authorize() = 0;
};

class VXDriverManager {
public:
    static VXDriverManager& shared();

    // Main thread. Calls the completion exactly once, before returning or later on the main
    // queue, unless the installation fails: then the fatal alert ends the program.
    void installDriverIfNeeded(const DriverReadyCompletion& completion = onDriverReady);
    void setAuthorizer(std::shared_ptr<DriverInstallAuthorizer> authorizer);

private:
    VXDriverManager();
    bool install();

    std::shared_ptr<DriverInstallAuthorizer> authorizer_;
};

class KextManager {
public:
    static KextManager& shared();
    // The installed plug-in's CFBundleVersion, or "Couldn't get version".
    std::string readDriverVersion() const;
};

// On a global queue: looks for the plug-in's device up to 21 times, one second apart by the
// process clock (the waits are timed from the main queue), then runs finishDriverCheck with the
// completion on the main queue.
void waitForEngineDevice(DriverReadyCompletion completion);
// On the main queue: one more look, and the completion with whether the device was found.
void finishDriverCheck(const DriverReadyCompletion& completion);
// Ends at once the engine processes this application's connection spawned (SpawnedEngines.h).
void killRunningEngines();

// "Voxtrel Driver.driver" in the main bundle's resources, and where it is installed: the
// simulated audio server's plug-in folder.
std::filesystem::path bundledDriverPath();
std::filesystem::path installedDriverPath();
