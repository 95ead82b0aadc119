#pragma once

// What went wrong, as the user is told: failureText (l10n) has one catalogue sentence for
// each kind, naming the failure's arguments in the order given here.
enum class FailureKind : int {
    Unexpected, // no sentence of its own: the message is shown

    // Reaching a host: host; endpoint ("host:port"); seconds.
    SshCouldNotResolve,       // host
    SshConnectTimedOut,       // endpoint
    SshConnectionRefused,     // endpoint
    SshCouldNotConnect,       // endpoint
    SshHandshakeFailed,       // endpoint
    SshConnectionClosed,
    SshNotConnected,
    SshAlreadyConnected,
    SshCouldNotStartSession,
    SshNoUsableHostKey,
    SshHostKeyRejected,
    SshKeyWrongPassphrase,
    SshKeyUnsupported,
    SshLoginCanceled,
    SshAuthenticationFailed,
    SshAuthenticationRefused,
    SshAuthenticationMethodsMissing, // methods
    SshAuthenticationNeedsPerson,    // question
    SshLoginTimedOut,                // seconds
    SshHandshakeTimedOut,            // endpoint, seconds
    SshNoAnswer,                     // seconds
    SshCommandTimedOut,              // seconds
    SshChannelRefused,
    SshTerminalRefused,
    SshShellRefused,
    SshCommandRefused,
    SshCommandInputFailed,
    SshListenRefused,                // endpoint
    SshStopListeningRefused,
    SshSessionEndedConnection,
    SshTransferCanceled,
    SshCommandChannelClosed,
    SshConnectionLost,
    SshServerStoppedAnswering,
    SshForwardTimedOut,          // endpoint
    SshForwardRefused,           // endpoint

    // SFTP: path.
    SftpRefused,
    SftpSessionEnded,
    SftpNoSuchFile,           // path
    SftpPermissionDenied,     // path
    SftpUnsupported,          // path
    SftpFailed,               // path
    SftpUnexpectedReply,      // path
    SftpUnsafeName,           // folder
    SftpOutsideFolder,        // path, folder

    // Local files: path.
    LocalCouldNotRead,
    LocalCouldNotWrite,
    LocalFileShrank,
    LocalCouldNotList, // path
    LocalCouldNotListen,       // endpoint
    LocalListenAddressInvalid, // address
    LocalCouldNotRename, // path
    LocalCouldNotDelete, // path
    LocalCouldNotCreate, // path
    LocalCouldNotSetTime, // path
    LocalCouldNotOpen, // path
    LocalNotFound, // path
    SftpAlreadyExists,        // name

    // Hosts and keys.
    HostTestNeeded,
    HostSftpDoesNotWork,
    HostTestConnectionClosed,
    KeygenWroteNoKey,
    KeygenNoTemporaryFolder,
    KeygenCannotRun,
    KeygenDidNotFinish,
    KeygenFailed,
    PasswordLineBreaks,
    SnippetNotFound,
    KnownHostsDamaged,

    // Managed host accounts: step is the step's label ("create remote user").
    HostAccessStepFailed,            // step
    HostAccessStepFailedNeedsCleanup, // step
    HostAccessSudoPasswordRefused,   // step
    HostAccessSudoRuleRefused,       // step
    HostAccessAccountTaken,          // user
    HostAccessUnsupportedSystem,
    HostAccessLimitedSudoUnsupported, // system
    HostAccessGrantNotRecorded,
    HostAccessKeyNotRecorded,
    HostAccessManagedKeyInvalid,
    HostAccessAllowedSourceInvalid, // entry
    HostAccessLimitedSudoRefused,
    // Names of managed accounts.
    RemoteUserNameRequired,
    RemoteUserNameInvalid,
    RemoteUserNameReserved,
    ManagedNameSystemAccount,
    ManagedNameIsAdministrator,

    // Terminals.
    TerminalSshNotReady,
    TerminalNotConnected,
    TerminalSetupTooLong,
    SessionAgentMissing, // asset
    SessionsNotKeptOnHost,
    LocalPtyFailed,
    LocalShellWatchFailed,
    LocalShellStartFailed,
    TmuxNotInstalled,
    TmuxListFailed,
    TmuxDeleteFailed,

    // Forwarding.
    ForwardUnlockVaultToStart,
    ForwardKeyNotValid,
    ForwardNotAllowedSharedHost, // kind
    ForwardPrivateNetwork,
    ForwardHostKeyNotAccepted, // endpoint
    ForwardRemoteRefused,

    // Remote desktop.
    RdUnlockVault,
    RdCredentialsUnavailable,
    RdCredentialsIncomplete,
    RdViewerNotFound, // viewer
    RdFreeRdpRequired,
    RdAuthTimedOut,
    RdRdpRejectedCredentials,
    RdVncRejectedCredentials,
    RdConnectionTimedOut,
    RdServiceClosedEarly,
    RdCertificateChanged, // endpoint
    RdCertificateNotTrusted, // endpoint
    RdSshHostKeyChanged, // endpoint
    RdViewerExited, // code
    RdUnlockVaultBeforeTesting, // protocol
    RdSavedCredentialsUnavailable, // protocol
    RdUnlockVaultBeforeSaving,
    RdCredentialsLineBreaks,
    RdHostNameInvalid,
    RdVncPasswordLatin1,
    RdVncNeedsPassword,
    RdVncMethodNotOffered,
    RdNoVncBanner,
    RdNoRdpNegotiation,
    RdAuthenticationFailed,
    RdVncCredentialsTooLong,
    RdVncServerRefused,
    RdVncInvalidReply,
    RdNoCertificateToVerify,
    RdTlsHandshakeFailed, // endpoint
    // Managed remote desktop accounts.
    RdManagedUserIsAdministrator, // protocol
    RdSavedAuthenticationMissing, // protocol
    UnlockVaultForSavedLogin,
    RdSavedPasswordMissing, // protocol
    RdHostNeedsAdminUser, // protocol
    RdAdminPasswordRequired,
    RdAdminLoginRequired,
    RdWindowsPrivilegeUnsupported,
    RdMacPrivilegeUnsupported,
    RdVncRefusedNewAccount,
    RdNoSavedAccountToShare, // protocol
    RdSshHostKeyNotTrusted, // endpoint

    // Monitoring.
    MonitorNoInstallToken,
    MonitorNeedsOs,
    MonitorInstallFailed,   // code
    MonitorUninstallFailed, // code
    MonitorAgentNotRemoved,
    MonitorAddressNotSecure,
    MonitorHostKeyNotAccepted, // endpoint
    // Databases.
    DatabaseRedisValueCut,
    DatabaseReadOnlySession,
    DatabaseRowNotMatchable,
    DatabaseStatementCancelled,
    DatabaseEngineFailed,  // message (the engine's own words)
    DatabaseLibraryFailed, // message
    DatabaseConstraintNameRequired,
    DatabaseForeignKeyIncomplete,
    DatabaseIndexNameRequired,
    DatabaseIndexRequired,
    DatabaseColumnRenameNamesRequired,
    DatabaseColumnToDropRequired,
    DatabaseSqliteAutoIncrementInteger,
    DatabaseColumnTypeUnsupported, // type
    DatabaseColumnNameRequired,
    DatabaseColumnsRequired,
    DatabaseTableNameRequired,
    DatabaseObjectRequired,
    DatabaseMongoDatabaseRequired,
    DatabasePermissionUnsupported,
    DatabasePrincipalRequired,
    DatabaseMysqlPrincipalInvalid,
    DatabaseRowNoChanges,
    DatabaseRowsColumnsDiffer,
    DatabaseRowValuesRequired,
    DatabaseRowsRequired,
    DatabaseTriggerTableRequired,
    DatabaseObjectNameRequired,
    DatabaseExplainMongoOnly,
    DatabaseFilterValueRequired,
    DatabaseFilterColumnRequired,
    DatabaseSqliteForeignKeyNeedsRebuild,
    DatabaseEngineUnsupported, // engine
    DatabaseHostInvalid, // host
    DatabaseMysqlUserColon,
    DatabaseTunnelPasswordRequired,
    DatabaseTunnelKeyRequired,
    DatabaseTunnelTargetInvalid,
    DatabaseTunnelPortInvalid, // port
    DatabaseTunnelUserRequired,
    DatabaseTunnelHostRequired,
    DatabaseProfileUnavailable,
    DatabaseResultTooLarge,
    UnlockVaultToLoadDatabaseProfiles,
    UnlockVaultBeforeSavingDatabaseProfiles,
    DatabaseWorkspaceDidNotStart,
    DatabaseExplainOneStatement,
    DatabaseQueryRequired,
    DatabaseExplainUnsupported,
    DatabaseRedisUnbalancedQuotes,
    DatabaseRedisChangedMeanwhile,
    DatabaseRedisKeyExists, // key
    DatabaseRedisKeyGone, // key
    DatabaseRedisFilterUnsupported,
    DatabaseRedisNoChanges,
    DatabaseRedisTtlInvalid,
    DatabaseRedisKeyNameRequired,
    DatabaseRedisStreamInvalid,
    DatabaseRedisSortedSetInvalid,
    DatabaseRedisHashInvalid,
    DatabaseRedisValueEmpty,
    DatabaseRedisValueNotArray,
    DatabaseRedisInvalidScore, // member
    DatabaseRedisValueNotJson,
    DatabaseExportBlocked, // reason
    DatabaseCsvNotUtf8,
    DatabaseCsvTooLarge,
    DatabaseCsvColumnMappedTwice,
    DatabaseCsvNothingMapped,
    DatabaseCsvNoRows,
    DatabaseCsvRowTooLong, // row
    DatabaseCsvDuplicateHeader,
    DatabaseCsvEmptyHeader,
    DatabaseCsvNoHeader,
    DatabaseCsvEmpty,
    DatabaseCsvUnterminatedQuote,
    DatabaseToolFailed, // program
    DatabaseToolNotInstalled, // program
    DatabaseBackupNoTunnel,
    DatabaseSqliteFileRequired,
    DatabaseBackupNoDatabase,
    DatabaseAccessAccountNotFound,
    DatabaseAccessCredentialMismatch,
    DatabaseAccessNeedsVault,
    DatabaseAccessSqliteUnsupported,
    DatabaseAccessMysqlNoDatabase,
    DatabaseAccessMysqlManyDatabases,
    DatabaseRestoreUnavailable, // engine
    DatabaseBackupUnavailable, // engine

    // The cloud, the vault, sign-in, workspaces, the assistant, the terminal engine.
    CloudInvalidResponse,
    CloudReplyTooLarge,
    CloudRequestFailed, // status
    CloudDidNotAnswer,
    CloudUnreachable,
    WebPageNotOpened,
    ProgramCouldNotRun, // program
    ProgramDidNotFinish, // program
    VaultCouldNotDecrypt,
    VaultCryptoFailed,
    VaultKeyMismatch,
    VaultItemInvalid,
    SignInEmailRequired,
    SsoNoProvider,
    SsoNoSignInAddress,
    SignInPageNotOpened, // provider
    SignInTimedOut, // provider
    SignInNoLoginToken,
    GoogleSignInDenied,
    GoogleNoAuthorizationCode,
    SignInCallbackNotListening,
    SsoSignInFailed,
    WorkspaceLastCannotBeDeleted,
    AiApiKeyRequired,
    AiRequestFailed, // provider, status
    AiInvalidResponse, // provider
    AiConfigureProvider, // provider
    AiGeminiModelNotFound, // model
    AiHistoryNeedsVaultToSave,
    AiHistoryNeedsVaultToLoad,
    AiSettingsUnreadable,
    AiNoAnswer, // provider
    AiApiKeyNotConfigured, // provider
    AiDiagnosticCommandBlocked, // command
    AiDiagnosticInterrupted,
    AiTerminalNotAtPrompt,
    AiOllamaKeyNeedsSecureAddress,
    AiProviderKeyNeedsSecureAddress, // provider
    AiProviderRedirected, // provider
    AiProviderAnswerTooLarge, // provider
    AiProviderAnswerCut, // provider
    AiProviderTimedOut, // provider
    AiProviderUnreachable, // provider
    DatabaseQuestionRequired,
    TerminalLibraryNotLoaded,
    TerminalLibraryIncomplete,
    TerminalEngineFailed,
    // Team project grants.
    GrantOwnerDatabaseUnavailable,
    GrantOwnerRemoteHostUnavailable,
    GrantMemberIncomplete,
    GrantMemberHasNoVault,
    GrantAccessNotRemoved,
    // A remote desktop host step that failed without words of its own.
    GrantRemoteVerificationFailed,
    GrantRemoteAccountUpdateFailed,
    GrantRemoteAccountCleanupFailed,
    GrantRemotePolicyUpdateFailed,

    // Checks of forms and set-up whose sentence the screens already show.
    VaultSecureStorageUnavailable,
    MasterPasswordMinLength,
    MasterPasswordsDoNotMatch,
    VaultMetadataMissing,
    RdSudoChecksFailed,
    RdMacosRdpProvisioningUnsupported,
    RdWindowsVncProvisioningUnsupported,
    RdWindowsProvisioningFailed,
    SelectSshKey,
    SelectedSshKeyMissingPrivateKey,
    UnlockVaultBeforeSavingHosts,
    RdFreeRdp2NeedsDisplay,
    UnlockVaultBeforeSavingPortForwards,
    UnlockVaultBeforeSavingSshKeys,
    UnlockVaultBeforeSavingSnippets,

    Count
};
