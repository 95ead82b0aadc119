/*
 * Turns a failure into the sentence a person reads, in the language of the current localization
 * scope. failureText is the usual way in: it asks failureSentence for the sentence of an
 * AppError's kind, falls back to two fixed cloud texts, and ends with readableErrorMessage, which
 * works on the exception's own message. An empty string from failureSentence means "no sentence
 * for this kind" and is what moves failureText on to its later steps. Nothing is stored between
 * calls, but failureSentence and the catalogue branches of failureText need a live
 * LocalizationScope, because l10n() ends the program without one.
 */
#include "l10n/failure_text.h"

#include "core/failure_kind.h"
#include "l10n/localization_scope.h"

// Maps each kind to one catalogue method and hands over the arguments by position, so whoever
// fills args must use the order the sentence expects. A new kind needs a case here as well as a
// catalogue entry; without the case it yields an empty string and failureText shows the
// untranslated message instead. The result is plain text in the language of the moment: a screen
// that keeps showing it across a language switch has to call again with the same kind and args.
QString failureSentence(FailureKind kind, const QStringList &args)
{
    // Fetched anew on each call and held only until the return, because
    // LocalizationScope::setLocale replaces the catalogue and destroys the old one, which would
    // leave a kept reference dangling. Neither the list of scopes nor that swap is guarded by a
    // lock, so this belongs on the thread that switches the language.
    const AppLocalizations &t = l10n();
    // QStringList::value gives an empty string for an index past the end, where at() or operator[]
    // would need the index to exist. A failure raised with too few arguments therefore still gets
    // its sentence, only with a gap in it. With args {"db1"}, arg(0) is "db1" and arg(1) is empty.
    const auto arg = [&](int i) { return args.value(i); };
    // There is deliberate value in having no default label: compilers that check switches over
    // enums can then warn when an enumerator has no case. The order of the cases has no effect on
    // the result.
    switch (kind) {
    // With args {"db1"} this returns sshCouldNotResolve("db1"); with an empty list it returns the
    // same sentence built around an empty string.
    case FailureKind::SshCouldNotResolve: return t.sshCouldNotResolve(arg(0));
    case FailureKind::SshConnectTimedOut: return t.sshConnectTimedOut(arg(0));
    case FailureKind::SshConnectionRefused: return t.sshConnectionRefused(arg(0));
    case FailureKind::SshCouldNotConnect: return t.sshCouldNotConnect(arg(0));
    case FailureKind::SshHandshakeFailed: return t.sshHandshakeFailed(arg(0));
    // Takes two arguments, so their order in the list matters: the first fills the first parameter
    // and the second the other. Swapped arguments would compile and run, and only the sentence
    // would read wrongly.
    case FailureKind::SshHandshakeTimedOut: return t.sshHandshakeTimedOut(arg(0), arg(1));
    // Kinds whose catalogue method takes no parameters ignore args altogether, so extra entries in
    // the list do no harm but are not shown either.
    case FailureKind::SshConnectionClosed: return t.sshConnectionClosed();
    case FailureKind::SshNotConnected: return t.sshNotConnected();
    case FailureKind::SshAlreadyConnected: return t.sshAlreadyConnected();
    case FailureKind::SshCouldNotStartSession: return t.sshCouldNotStartSession();
    case FailureKind::SshNoUsableHostKey: return t.sshNoUsableHostKey();
    case FailureKind::SshHostKeyRejected: return t.sshHostKeyRejected();
    case FailureKind::SshKeyWrongPassphrase: return t.sshKeyWrongPassphrase();
    case FailureKind::SshKeyUnsupported: return t.sshKeyUnsupported();
    case FailureKind::SshLoginCanceled: return t.sshLoginCanceled();
    case FailureKind::SshAuthenticationFailed: return t.sshAuthenticationFailed();
    case FailureKind::SshAuthenticationRefused: return t.sshAuthenticationRefused();
    case FailureKind::SshAuthenticationMethodsMissing: return t.sshAuthenticationMethodsMissing(arg(0));
    case FailureKind::SshAuthenticationNeedsPerson: return t.sshAuthenticationNeedsPerson(arg(0));
    case FailureKind::SshLoginTimedOut: return t.sshLoginTimedOut(arg(0));
    case FailureKind::SshNoAnswer: return t.sshNoAnswer(arg(0));
    case FailureKind::SshCommandTimedOut: return t.sshCommandTimedOut(arg(0));
    case FailureKind::SshChannelRefused: return t.sshChannelRefused();
    case FailureKind::SshTerminalRefused: return t.sshTerminalRefused();
    case FailureKind::SshShellRefused: return t.sshShellRefused();
    case FailureKind::SshCommandRefused: return t.sshCommandRefused();
    case FailureKind::SshCommandInputFailed: return t.sshCommandInputFailed();
    case FailureKind::SshListenRefused: return t.sshListenRefused(arg(0));
    case FailureKind::SshStopListeningRefused: return t.sshStopListeningRefused();
    case FailureKind::SshSessionEndedConnection: return t.sshSessionEndedConnection();
    case FailureKind::SshTransferCanceled: return t.sshTransferCanceled();
    case FailureKind::SshCommandChannelClosed: return t.sshCommandChannelClosed();
    case FailureKind::SshConnectionLost: return t.sshConnectionLost();
    case FailureKind::SshServerStoppedAnswering: return t.sshServerStoppedAnswering();
    case FailureKind::SshForwardTimedOut: return t.sshForwardTimedOut(arg(0));
    case FailureKind::SshForwardRefused: return t.sshForwardRefused(arg(0));
    case FailureKind::SftpRefused: return t.sftpRefused();
    case FailureKind::SftpSessionEnded: return t.sftpSessionEnded();
    case FailureKind::SftpNoSuchFile: return t.sftpNoSuchFile(arg(0));
    case FailureKind::SftpPermissionDenied: return t.sftpPermissionDenied(arg(0));
    case FailureKind::SftpUnsupported: return t.sftpUnsupported(arg(0));
    case FailureKind::SftpFailed: return t.sftpFailed(arg(0));
    case FailureKind::SftpUnexpectedReply: return t.sftpUnexpectedReply(arg(0));
    case FailureKind::SftpUnsafeName: return t.sftpUnsafeName(arg(0));
    // Another sentence with two positions; a list with one entry leaves the second one empty.
    case FailureKind::SftpOutsideFolder: return t.sftpOutsideFolder(arg(0), arg(1));
    case FailureKind::LocalCouldNotRead: return t.localCouldNotRead(arg(0));
    case FailureKind::LocalCouldNotWrite: return t.localCouldNotWrite(arg(0));
    case FailureKind::LocalFileShrank: return t.localFileShrank(arg(0));
    case FailureKind::LocalCouldNotList: return t.localCouldNotList(arg(0));
    case FailureKind::LocalCouldNotListen: return t.localCouldNotListen(arg(0));
    case FailureKind::LocalListenAddressInvalid: return t.localListenAddressInvalid(arg(0));
    case FailureKind::LocalCouldNotRename: return t.localCouldNotRename(arg(0));
    case FailureKind::LocalCouldNotDelete: return t.localCouldNotDelete(arg(0));
    case FailureKind::LocalCouldNotCreate: return t.localCouldNotCreate(arg(0));
    case FailureKind::LocalCouldNotSetTime: return t.localCouldNotSetTime(arg(0));
    case FailureKind::LocalCouldNotOpen: return t.localCouldNotOpen(arg(0));
    case FailureKind::LocalNotFound: return t.localNotFound(arg(0));
    // Stands apart from the other Sftp kinds, which makes no difference to the lookup.
    case FailureKind::SftpAlreadyExists: return t.sftpAlreadyExists(arg(0));
    case FailureKind::HostTestNeeded: return t.hostTestNeeded();
    case FailureKind::HostSftpDoesNotWork: return t.hostSftpDoesNotWork();
    case FailureKind::HostTestConnectionClosed: return t.hostTestConnectionClosed();
    case FailureKind::KeygenWroteNoKey: return t.keygenWroteNoKey();
    case FailureKind::KeygenNoTemporaryFolder: return t.keygenNoTemporaryFolder();
    case FailureKind::KeygenCannotRun: return t.keygenCannotRun();
    case FailureKind::KeygenDidNotFinish: return t.keygenDidNotFinish();
    case FailureKind::KeygenFailed: return t.keygenFailed();
    case FailureKind::TerminalSshNotReady: return t.terminalSshNotReady();
    case FailureKind::TerminalNotConnected: return t.terminalNotConnected();
    case FailureKind::TerminalSetupTooLong: return t.terminalSetupTooLong();
    case FailureKind::SessionAgentMissing: return t.sessionAgentMissing(arg(0));
    case FailureKind::SessionsNotKeptOnHost: return t.sessionsNotKeptOnHost();
    case FailureKind::LocalPtyFailed: return t.localPtyFailed();
    case FailureKind::LocalShellWatchFailed: return t.localShellWatchFailed();
    case FailureKind::LocalShellStartFailed: return t.localShellStartFailed();
    case FailureKind::TmuxNotInstalled: return t.tmuxNotInstalled();
    case FailureKind::TmuxListFailed: return t.tmuxListFailed();
    case FailureKind::TmuxDeleteFailed: return t.tmuxDeleteFailed();
    case FailureKind::ForwardUnlockVaultToStart: return t.forwardUnlockVaultToStart();
    case FailureKind::ForwardKeyNotValid: return t.forwardKeyNotValid();
    case FailureKind::ForwardNotAllowedSharedHost: return t.forwardNotAllowedSharedHost(arg(0));
    case FailureKind::ForwardPrivateNetwork: return t.forwardPrivateNetwork();
    case FailureKind::ForwardHostKeyNotAccepted: return t.forwardHostKeyNotAccepted(arg(0));
    case FailureKind::ForwardRemoteRefused: return t.forwardRemoteRefused();
    case FailureKind::MonitorNoInstallToken: return t.monitorNoInstallToken();
    case FailureKind::MonitorNeedsOs: return t.monitorNeedsOs();
    // Arguments travel as text, but this catalogue method is given a number, so the text is
    // converted first. toLongLong yields 0 for text that is not a whole number: "127" becomes 127,
    // while "abc" or a missing argument becomes 0 and the sentence then shows that 0 as if it had
    // been reported.
    case FailureKind::MonitorInstallFailed: return t.monitorInstallFailed(arg(0).toLongLong());
    // Converted in the same way as for the install failure, with the same 0 for missing or
    // unreadable text.
    case FailureKind::MonitorUninstallFailed: return t.monitorUninstallFailed(arg(0).toLongLong());
    case FailureKind::MonitorAgentNotRemoved: return t.monitorAgentNotRemoved();
    case FailureKind::MonitorAddressNotSecure: return t.monitorAddressNotSecure();
    case FailureKind::MonitorHostKeyNotAccepted: return t.monitorHostKeyNotAccepted(arg(0));
    case FailureKind::RdUnlockVault: return t.rdUnlockVault();
    case FailureKind::RdCredentialsUnavailable: return t.rdCredentialsUnavailable();
    case FailureKind::RdCredentialsIncomplete: return t.rdCredentialsIncomplete();
    case FailureKind::RdViewerNotFound: return t.rdViewerNotFound(arg(0));
    case FailureKind::RdFreeRdpRequired: return t.rdFreeRdpRequired();
    case FailureKind::RdAuthTimedOut: return t.rdAuthTimedOut();
    case FailureKind::RdRdpRejectedCredentials: return t.rdRdpRejectedCredentials();
    case FailureKind::RdVncRejectedCredentials: return t.rdVncRejectedCredentials();
    case FailureKind::RdConnectionTimedOut: return t.rdConnectionTimedOut();
    case FailureKind::RdServiceClosedEarly: return t.rdServiceClosedEarly();
    case FailureKind::RdCertificateChanged: return t.rdCertificateChanged(arg(0));
    case FailureKind::RdCertificateNotTrusted: return t.rdCertificateNotTrusted(arg(0));
    case FailureKind::RdSshHostKeyChanged: return t.rdSshHostKeyChanged(arg(0));
    // Unlike the two monitor kinds above, the argument is passed on as text, so whatever the
    // failure carried appears unchanged and a missing value shows as nothing rather than as 0.
    case FailureKind::RdViewerExited: return t.rdViewerExited(arg(0));
    case FailureKind::RdUnlockVaultBeforeTesting: return t.rdUnlockVaultBeforeTesting(arg(0));
    case FailureKind::RdSavedCredentialsUnavailable: return t.rdSavedCredentialsUnavailable(arg(0));
    case FailureKind::RdUnlockVaultBeforeSaving: return t.rdUnlockVaultBeforeSaving();
    case FailureKind::RdCredentialsLineBreaks: return t.rdCredentialsLineBreaks();
    case FailureKind::RdHostNameInvalid: return t.rdHostNameInvalid();
    case FailureKind::RdVncPasswordLatin1: return t.rdVncPasswordLatin1();
    case FailureKind::RdVncNeedsPassword: return t.rdVncNeedsPassword();
    case FailureKind::RdVncMethodNotOffered: return t.rdVncMethodNotOffered();
    case FailureKind::RdNoVncBanner: return t.rdNoVncBanner();
    case FailureKind::RdNoRdpNegotiation: return t.rdNoRdpNegotiation();
    case FailureKind::RdManagedUserIsAdministrator: return t.rdManagedUserIsAdministrator(arg(0));
    case FailureKind::RdSavedAuthenticationMissing: return t.rdSavedAuthenticationMissing(arg(0));
    case FailureKind::UnlockVaultForSavedLogin: return t.unlockVaultForSavedLogin();
    case FailureKind::RdSavedPasswordMissing: return t.rdSavedPasswordMissing(arg(0));
    case FailureKind::RdHostNeedsAdminUser: return t.rdHostNeedsAdminUser(arg(0));
    case FailureKind::RdAdminPasswordRequired: return t.rdAdminPasswordRequired();
    case FailureKind::RdAdminLoginRequired: return t.rdAdminLoginRequired();
    case FailureKind::RdWindowsPrivilegeUnsupported: return t.rdWindowsPrivilegeUnsupported();
    case FailureKind::RdMacPrivilegeUnsupported: return t.rdMacPrivilegeUnsupported();
    case FailureKind::RdVncRefusedNewAccount: return t.rdVncRefusedNewAccount();
    case FailureKind::RdNoSavedAccountToShare: return t.rdNoSavedAccountToShare(arg(0));
    case FailureKind::RdSshHostKeyNotTrusted: return t.rdSshHostKeyNotTrusted(arg(0));
    case FailureKind::HostAccessStepFailed: return t.hostAccessStepFailed(arg(0));
    case FailureKind::HostAccessStepFailedNeedsCleanup: return t.hostAccessStepFailedNeedsCleanup(arg(0));
    case FailureKind::HostAccessSudoPasswordRefused: return t.hostAccessSudoPasswordRefused(arg(0));
    case FailureKind::HostAccessSudoRuleRefused: return t.hostAccessSudoRuleRefused(arg(0));
    case FailureKind::HostAccessAccountTaken: return t.hostAccessAccountTaken(arg(0));
    case FailureKind::HostAccessUnsupportedSystem: return t.hostAccessUnsupportedSystem();
    case FailureKind::HostAccessLimitedSudoUnsupported: return t.hostAccessLimitedSudoUnsupported(arg(0));
    case FailureKind::HostAccessGrantNotRecorded: return t.hostAccessGrantNotRecorded();
    case FailureKind::HostAccessKeyNotRecorded: return t.hostAccessKeyNotRecorded();
    case FailureKind::HostAccessManagedKeyInvalid: return t.hostAccessManagedKeyInvalid();
    // The catalogue entry has a name unrelated to the kind, so a search for the kind's name in the
    // catalogue will not find this sentence.
    case FailureKind::HostAccessAllowedSourceInvalid: return t.notAnAddressOrNetwork(arg(0));
    case FailureKind::RemoteUserNameRequired: return t.remoteUserNameRequired();
    case FailureKind::RemoteUserNameInvalid: return t.remoteUserNameInvalid();
    case FailureKind::RemoteUserNameReserved: return t.remoteUserNameReserved();
    case FailureKind::ManagedNameSystemAccount: return t.managedNameSystemAccount();
    case FailureKind::ManagedNameIsAdministrator: return t.managedNameIsAdministrator();
    // For this and the three kinds after it the catalogue name drops the Database prefix or
    // differs altogether; change the wording under the name called here.
    case FailureKind::DatabaseRedisValueCut: return t.redisValueCutRefusal();
    case FailureKind::DatabaseReadOnlySession: return t.dataChangesNotAllowed();
    case FailureKind::DatabaseRowNotMatchable: return t.rowNotMatchable();
    case FailureKind::DatabaseStatementCancelled: return t.statementCancelled();
    case FailureKind::DatabaseEngineFailed: return t.databaseEngineFailed(arg(0));
    case FailureKind::DatabaseLibraryFailed: return t.databaseLibraryFailed(arg(0));
    case FailureKind::CloudInvalidResponse: return t.cloudInvalidResponse();
    case FailureKind::CloudReplyTooLarge: return t.cloudReplyTooLarge();
    // An AppError of this kind has a sentence, so failureText answers it in its first branch and
    // does not go on to the general texts for a cloud that is unreachable or silent.
    case FailureKind::CloudRequestFailed: return t.cloudRequestFailed(arg(0));
    case FailureKind::WebPageNotOpened: return t.webPageNotOpened();
    case FailureKind::ProgramCouldNotRun: return t.programCouldNotRun(arg(0));
    case FailureKind::ProgramDidNotFinish: return t.programDidNotFinish(arg(0));
    case FailureKind::VaultCouldNotDecrypt: return t.vaultCouldNotDecrypt();
    case FailureKind::VaultCryptoFailed: return t.vaultCryptoFailed();
    case FailureKind::VaultKeyMismatch: return t.vaultKeyMismatch();
    case FailureKind::VaultItemInvalid: return t.vaultItemInvalid();
    case FailureKind::SignInEmailRequired: return t.signInEmailRequired();
    case FailureKind::SsoNoProvider: return t.ssoNoProvider();
    case FailureKind::SsoNoSignInAddress: return t.ssoNoSignInAddress();
    case FailureKind::SignInPageNotOpened: return t.signInPageNotOpened(arg(0));
    case FailureKind::SignInTimedOut: return t.signInTimedOut(arg(0));
    case FailureKind::SignInNoLoginToken: return t.signInNoLoginToken();
    case FailureKind::GoogleSignInDenied: return t.googleSignInDenied();
    case FailureKind::GoogleNoAuthorizationCode: return t.googleNoAuthorizationCode();
    case FailureKind::SignInCallbackNotListening: return t.signInCallbackNotListening();
    case FailureKind::SsoSignInFailed: return t.ssoSignInFailed();
    case FailureKind::WorkspaceLastCannotBeDeleted: return t.workspaceLastCannotBeDeleted();
    case FailureKind::AiApiKeyRequired: return t.aiApiKeyRequired();
    // The third kind that uses two arguments; both are passed as text, in list order.
    case FailureKind::AiRequestFailed: return t.aiRequestFailed(arg(0), arg(1));
    case FailureKind::AiInvalidResponse: return t.aiInvalidResponse(arg(0));
    case FailureKind::AiConfigureProvider: return t.aiConfigureProvider(arg(0));
    case FailureKind::AiGeminiModelNotFound: return t.aiGeminiModelNotFound(arg(0));
    case FailureKind::AiHistoryNeedsVaultToSave: return t.aiHistoryNeedsVaultToSave();
    case FailureKind::AiHistoryNeedsVaultToLoad: return t.aiHistoryNeedsVaultToLoad();
    case FailureKind::AiSettingsUnreadable: return t.aiSettingsUnreadable();
    case FailureKind::AiNoAnswer: return t.aiNoAnswer(arg(0));
    case FailureKind::AiApiKeyNotConfigured: return t.aiApiKeyNotConfigured(arg(0));
    case FailureKind::DatabaseQuestionRequired: return t.databaseQuestionRequired();
    case FailureKind::TerminalLibraryNotLoaded: return t.terminalLibraryNotLoaded();
    case FailureKind::TerminalLibraryIncomplete: return t.terminalLibraryIncomplete();
    case FailureKind::TerminalEngineFailed: return t.terminalEngineFailed();
    case FailureKind::GrantOwnerDatabaseUnavailable: return t.grantOwnerDatabaseUnavailable();
    case FailureKind::GrantOwnerRemoteHostUnavailable: return t.grantOwnerRemoteHostUnavailable();
    case FailureKind::GrantMemberIncomplete: return t.grantMemberIncomplete();
    case FailureKind::GrantMemberHasNoVault: return t.grantMemberHasNoVault();
    case FailureKind::GrantAccessNotRemoved: return t.grantAccessNotRemoved();
    // Here too the entry is named differently from its kind.
    case FailureKind::GrantRemoteVerificationFailed: return t.accessVerificationFailed();
    case FailureKind::GrantRemoteAccountUpdateFailed: return t.grantRemoteAccountUpdateFailed();
    case FailureKind::GrantRemoteAccountCleanupFailed: return t.grantRemoteAccountCleanupFailed();
    case FailureKind::GrantRemotePolicyUpdateFailed: return t.grantRemotePolicyUpdateFailed();
    case FailureKind::VaultSecureStorageUnavailable: return t.vaultSecureStorageUnavailable();
    case FailureKind::MasterPasswordMinLength: return t.masterPasswordMinLength();
    case FailureKind::MasterPasswordsDoNotMatch: return t.masterPasswordsDoNotMatch();
    case FailureKind::VaultMetadataMissing: return t.vaultMetadataMissing();
    case FailureKind::RdSudoChecksFailed: return t.rdSudoChecksFailed();
    case FailureKind::RdMacosRdpProvisioningUnsupported: return t.rdMacosRdpProvisioningUnsupported();
    case FailureKind::RdWindowsVncProvisioningUnsupported: return t.rdWindowsVncProvisioningUnsupported();
    case FailureKind::RdWindowsProvisioningFailed: return t.rdWindowsProvisioningFailed();
    case FailureKind::SelectSshKey: return t.selectSshKey();
    case FailureKind::SelectedSshKeyMissingPrivateKey: return t.selectedSshKeyMissingPrivateKey();
    case FailureKind::UnlockVaultBeforeSavingHosts: return t.unlockVaultBeforeSavingHosts();
    case FailureKind::RdFreeRdp2NeedsDisplay: return t.rdFreeRdp2NeedsDisplay();
    case FailureKind::UnlockVaultBeforeSavingPortForwards: return t.unlockVaultBeforeSavingPortForwards();
    case FailureKind::UnlockVaultBeforeSavingSshKeys: return t.unlockVaultBeforeSavingSshKeys();
    case FailureKind::UnlockVaultBeforeSavingSnippets: return t.unlockVaultBeforeSavingSnippets();
    // Neither value has a sentence. They are listed by name, rather than caught by a default, so
    // that the check for forgotten enumerators keeps working.
    case FailureKind::Unexpected:
    case FailureKind::Count:
        break;
    }
    // Reached by the two kinds above and by a value that matches no case, such as a number cast to
    // FailureKind. The empty string is a signal for the caller, not something to display;
    // failureText tests for it.
    return {};
}

// Tries the most specific text first and returns at the first match, so the order of the checks
// decides what is shown. The casts look at the object's real type, so callers must catch by
// reference: a copy made as std::exception would lose the kind, arguments and detail and end up at
// the last line.
QString failureText(const std::exception &error)
{
    // The pointer form of dynamic_cast gives null for another type instead of throwing, which lets
    // the function simply move on to the next check.
    if (const auto *app = dynamic_cast<const AppError *>(&error)) {
        const QString sentence = failureSentence(app->failureKind(), app->failureArgs());
        // An AppError without a sentence, for instance one of kind Unexpected, is not answered
        // here but falls through to the checks below, and its detail is not appended there. With a
        // sentence S, an empty detail returns S alone, and a detail D returns failureWithDetail(S,
        // D), which leaves the joining of the two to the catalogue.
        if (!sentence.isEmpty())
            return app->failureDetail().isEmpty() ? sentence : l10n().failureWithDetail(sentence, app->failureDetail());
    }
    // Comes after the AppError branch, so an error that also has its own sentence keeps that one;
    // this text is for those left without.
    if (dynamic_cast<const NetworkError *>(&error))
        return l10n().cannotReachCloud();
    if (dynamic_cast<const TimeoutError *>(&error))
        return l10n().cloudDidNotAnswer();
    // Last resort for everything not matched above. This text does not come from the catalogue, so
    // it does not follow the app's language, and it is empty if the message is empty or consists
    // of the prefix alone.
    return readableErrorMessage(error);
}

// Usable on its own as well as from failureText; it reads no catalogue and so needs no
// LocalizationScope.
QString readableErrorMessage(const std::exception &error)
{
    QString text = errorMessage(error);
    // Built once and shared by later calls. QLatin1String only points at the literal, so no copy
    // of the characters is made.
    static const QLatin1String prefix("Exception: ");
    // The match is case-sensitive and only at the start, so the same words in the middle of a
    // message stay. The prefix is 11 characters long with its trailing space: "Exception: timed
    // out" becomes "timed out". It is removed once, so "Exception: Exception: x" becomes
    // "Exception: x".
    if (text.startsWith(prefix))
        text.remove(0, prefix.size());
    return text;
}
