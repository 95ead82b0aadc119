# Tarvex monitor agent for Windows: installs itself as a scheduled task that starts with
# the system, then reports CPU, memory and disk use to the monitoring backend.
#   agent.ps1 -MonitorTokenFile FILE -BackendUrl URL -HostId N -MonitorId N
#   tarvex-monitor-agent.ps1 -Run ENV_FILE
# The token never stands on a command line: it comes in a file and stays in the agent's
# own settings file, readable by SYSTEM and Administrators only.
param(
    [string]$MonitorTokenFile,
    [string]$BackendUrl,
    [string]$HostId,
    [string]$MonitorId,
    [string]$Run
)
$ErrorActionPreference = 'Stop'
$AgentVersion = '1.0.0'
$TaskName = 'TarvexMonitorAgent'
$ProgramFolder = Join-Path $env:ProgramFiles 'Tarvex Monitor'
$DataFolder = Join-Path $env:ProgramData 'Tarvex Monitor'
$AgentPath = Join-Path $ProgramFolder 'tarvex-monitor-agent.ps1'
$EnvPath = Join-Path $DataFolder 'monitor-agent.env'

function Fail([string]$Message) {
    [Console]::Error.WriteLine("tarvex monitor agent: $Message")
    exit 1
}

function Test-BackendUrl([string]$Url) {
    $uri = $null
    if (-not [Uri]::TryCreate($Url, [UriKind]::Absolute, [ref]$uri)) { Fail 'the backend address is not an address' }
    if ($uri.Scheme -eq 'https') { return }
    if ($uri.Scheme -eq 'http' -and $uri.IsLoopback) { return }
    Fail 'the backend address must be https (plain http only to this machine''s loopback address)'
}

function Get-Metrics {
    $metrics = [ordered]@{}
    $cpu = (Get-CimInstance Win32_Processor | Measure-Object -Property LoadPercentage -Average).Average
    if ($null -ne $cpu) { $metrics.cpu = @{ usage_percent = [double]$cpu } }
    $os = Get-CimInstance Win32_OperatingSystem
    if ($os.TotalVisibleMemorySize -gt 0) {
        $metrics.ram = @{ usage_percent = [double](($os.TotalVisibleMemorySize - $os.FreePhysicalMemory) * 100 / $os.TotalVisibleMemorySize) }
    }
    $disk = Get-CimInstance Win32_LogicalDisk -Filter "DeviceID='$($env:SystemDrive)'"
    if ($disk -and $disk.Size -gt 0) {
        $metrics.disk = @{ usage_percent = [double](($disk.Size - $disk.FreeSpace) * 100 / $disk.Size) }
    }
    return $metrics
}

# One heartbeat: the HTTP status and the answer's interval, when it gave one.
function Send-Beat($Settings) {
    $body = [ordered]@{
        host_id = [int64]$Settings.HostId
        monitor_id = [int64]$Settings.MonitorId
        agent_version = $AgentVersion
        metrics = Get-Metrics
    } | ConvertTo-Json -Depth 4 -Compress
    $headers = @{ Authorization = "Bearer $($Settings.Token)" }
    try {
        $reply = Invoke-WebRequest -UseBasicParsing -Method Post -Uri "$($Settings.BackendUrl)/monitor/agent/heartbeat" `
            -Headers $headers -ContentType 'application/json' -Body $body -TimeoutSec 10
        $interval = ($reply.Content | ConvertFrom-Json).interval_seconds
        return @{ Status = [int]$reply.StatusCode; Interval = $interval }
    } catch [System.Net.WebException] {
        $status = 0
        if ($_.Exception.Response) { $status = [int]$_.Exception.Response.StatusCode }
        return @{ Status = $status; Interval = $null }
    }
}

function Read-Settings([string]$Path) {
    $values = @{}
    foreach ($line in Get-Content -LiteralPath $Path) {
        $at = $line.IndexOf('=')
        if ($at -gt 0) { $values[$line.Substring(0, $at)] = $line.Substring($at + 1) }
    }
    return @{
        Token = $values['TARVEX_MONITOR_TOKEN']
        BackendUrl = $values['TARVEX_MONITOR_BACKEND_URL']
        HostId = $values['TARVEX_MONITOR_HOST_ID']
        MonitorId = $values['TARVEX_MONITOR_ID']
        Interval = [int]$values['TARVEX_MONITOR_INTERVAL']
    }
}

if ($Run) {
    $settings = Read-Settings $Run
    Test-BackendUrl $settings.BackendUrl
    $interval = [Math]::Max(1, $settings.Interval)
    while ($true) {
        $beat = Send-Beat $settings
        # A stopped monitor's token is refused: this agent has nothing left to report.
        if ($beat.Status -eq 401) { exit 0 }
        if ($beat.Interval -ge 1 -and $beat.Interval -le 3600) { $interval = [int]$beat.Interval }
        Start-Sleep -Seconds $interval
    }
}

if (-not $MonitorTokenFile -or -not (Test-Path -LiteralPath $MonitorTokenFile)) { Fail '-MonitorTokenFile must name a readable file' }
$token = (Get-Content -LiteralPath $MonitorTokenFile -TotalCount 1).Trim()
if ($token -notmatch '^[A-Za-z0-9_.-]+$') { Fail 'the install token is missing or malformed' }
if ($HostId -notmatch '^[0-9]+$' -or $MonitorId -notmatch '^[0-9]+$') { Fail '-HostId and -MonitorId must be numbers' }
$BackendUrl = $BackendUrl.TrimEnd('/')
Test-BackendUrl $BackendUrl
$principal = New-Object Security.Principal.WindowsPrincipal([Security.Principal.WindowsIdentity]::GetCurrent())
if (-not $principal.IsInRole([Security.Principal.WindowsBuiltInRole]::Administrator)) {
    Fail 'installing the agent needs an administrator account'
}

$settings = @{ Token = $token; BackendUrl = $BackendUrl; HostId = $HostId; MonitorId = $MonitorId }
# The first heartbeat before anything is written: a host that cannot reach the backend
# keeps nothing of the agent.
$first = Send-Beat $settings
if ($first.Status -ne 200) { Fail "the backend at $BackendUrl did not take the agent's report (HTTP $($first.Status))" }
$interval = 30
if ($first.Interval -ge 1) { $interval = [int]$first.Interval }

try {
    Stop-ScheduledTask -TaskName $TaskName -ErrorAction SilentlyContinue
    Unregister-ScheduledTask -TaskName $TaskName -Confirm:$false -ErrorAction SilentlyContinue
    New-Item -ItemType Directory -Force -Path $ProgramFolder, $DataFolder | Out-Null
    Copy-Item -LiteralPath $PSCommandPath -Destination $AgentPath -Force
    Set-Content -LiteralPath $EnvPath -Encoding ASCII -Value @(
        "TARVEX_MONITOR_TOKEN=$token", "TARVEX_MONITOR_BACKEND_URL=$BackendUrl",
        "TARVEX_MONITOR_HOST_ID=$HostId", "TARVEX_MONITOR_ID=$MonitorId", "TARVEX_MONITOR_INTERVAL=$interval")
    # SYSTEM and Administrators only, nothing inherited.
    $acl = New-Object Security.AccessControl.FileSecurity
    $acl.SetAccessRuleProtection($true, $false)
    foreach ($who in 'SYSTEM', 'Administrators') {
        $acl.AddAccessRule((New-Object Security.AccessControl.FileSystemAccessRule($who, 'FullControl', 'Allow')))
    }
    Set-Acl -LiteralPath $EnvPath -AclObject $acl
    $action = New-ScheduledTaskAction -Execute 'powershell.exe' `
        -Argument "-NoProfile -ExecutionPolicy Bypass -File `"$AgentPath`" -Run `"$EnvPath`""
    $trigger = New-ScheduledTaskTrigger -AtStartup
    $runAs = New-ScheduledTaskPrincipal -UserId 'SYSTEM' -LogonType ServiceAccount -RunLevel Highest
    $options = New-ScheduledTaskSettingsSet -RestartCount 3 -RestartInterval (New-TimeSpan -Minutes 1) -ExecutionTimeLimit ([TimeSpan]::Zero)
    Register-ScheduledTask -TaskName $TaskName -Action $action -Trigger $trigger -Principal $runAs -Settings $options | Out-Null
    Start-ScheduledTask -TaskName $TaskName
} catch {
    $failure = $_.Exception.Message
    Stop-ScheduledTask -TaskName $TaskName -ErrorAction SilentlyContinue
    Unregister-ScheduledTask -TaskName $TaskName -Confirm:$false -ErrorAction SilentlyContinue
    Remove-Item -Recurse -Force -LiteralPath $ProgramFolder, $DataFolder -ErrorAction SilentlyContinue
    Fail "installing the agent failed: $failure"
}
Write-Output 'tarvex-monitor-layout: system'
