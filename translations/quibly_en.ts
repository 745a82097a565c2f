<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US" sourcelanguage="ja_JP">
<context>
    <name>Quibly</name>
    <message>
        <location filename="../src/app/reply/ReplyPipeline.cpp"/>
        <source>AI生成文章をコピーしました</source>
        <translation>AI-generated text copied</translation>
    </message>
    <message>
        <location filename="../src/app/reply/ReplyPipeline.cpp"/>
        <source>APIキーが設定されていません</source>
        <translation>API key not set</translation>
    </message>
    <message>
        <location filename="../src/app/reply/ReplyPipeline.cpp"/>
        <source>しばらくしてから再度お試しください</source>
        <translation>Please try again later</translation>
    </message>
    <message>
        <location filename="../src/app/reply/ReplyPipeline.cpp"/>
        <source>インターネットに接続されていません</source>
        <translation>No internet connection</translation>
    </message>
    <message>
        <location filename="../src/app/reply/ReplyPipeline.cpp"/>
        <source>テキストを選択してください</source>
        <translation>Please select text</translation>
    </message>
    <message>
        <location filename="../src/app/reply/ReplyPipeline.cpp"/>
        <source>接続を確認して再度お試しください</source>
        <translation>Please check your connection and try again</translation>
    </message>
    <message>
        <location filename="../src/app/reply/ReplyPipeline.cpp"/>
        <source>複数回試行しましたが失敗しました</source>
        <translation>Failed after multiple attempts</translation>
    </message>
    <message>
        <location filename="../src/app/update/Appcast.cpp"/>
        <source>アップデートの配信元が安全な接続 (HTTPS) ではないため、確認しませんでした。</source>
        <translation>The update feed is not a secure (HTTPS) address, so it was not checked.</translation>
    </message>
    <message>
        <location filename="../src/app/update/Appcast.cpp"/>
        <source>アップデートの配信元が設定されていません。</source>
        <translation>No update feed is configured.</translation>
    </message>
    <message>
        <location filename="../src/app/update/Appcast.cpp"/>
        <source>アップデートサーバーが時間内に応答しませんでした。</source>
        <translation>The update server did not answer in time.</translation>
    </message>
    <message>
        <location filename="../src/app/update/Appcast.cpp"/>
        <source>アップデート情報が大きすぎるため、読み込みを中止しました。</source>
        <translation>The update information is too large, so it was not read.</translation>
    </message>
    <message>
        <location filename="../src/app/update/Appcast.cpp"/>
        <source>アップデート情報の形式が正しくありません。</source>
        <translation>The update information is malformed.</translation>
    </message>
    <message>
        <location filename="../src/app/update/Appcast.cpp"/>
        <source>アップデート情報を取得できませんでした。</source>
        <translation>Could not get the update information.</translation>
    </message>
    <message>
        <location filename="../src/app/update/Appcast.cpp"/>
        <source>ダウンロードページのアドレスが安全な接続 (HTTPS) ではありません。</source>
        <translation>The download page is not a secure (HTTPS) address.</translation>
    </message>
    <message>
        <location filename="../src/cloud/local/InvitationMail.cpp"/>
        <source>メンバー</source>
        <translation>Member</translation>
    </message>
    <message>
        <location filename="../src/cloud/local/InvitationMail.cpp"/>
        <source>管理者</source>
        <translation>Admin</translation>
    </message>
    <message>
        <location filename="../src/screens/auth/AuthView.cpp"/>
        <source>6文字以上</source>
        <translation>At least 6 characters</translation>
    </message>
    <message>
        <location filename="../src/screens/auth/AuthView.cpp"/>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <location filename="../src/screens/auth/AuthView.cpp"/>
        <source>お知らせ</source>
        <translation>Notice</translation>
    </message>
    <message>
        <location filename="../src/screens/auth/AuthView.cpp"/>
        <source>アカウントを作成</source>
        <translation>Create Account</translation>
    </message>
    <message>
        <location filename="../src/screens/auth/AuthView.cpp"/>
        <source>パスワードをお忘れですか？</source>
        <translation>Forgot your password?</translation>
    </message>
    <message>
        <location filename="../src/screens/auth/AuthView.cpp"/>
        <source>ログインに戻る</source>
        <translation>Back to Login</translation>
    </message>
    <message>
        <location filename="../src/screens/onboarding/OnboardingPages.cpp"/>
        <source>AIが返信文を自動生成</source>
        <translation>AI writes your replies for you</translation>
    </message>
    <message>
        <location filename="../src/screens/onboarding/OnboardingPages.cpp"/>
        <source>Controlキーを素早く2回押すと
AI返信生成が起動します</source>
        <translation>Quickly press the Control key twice
to generate an AI reply</translation>
    </message>
    <message>
        <location filename="../src/screens/onboarding/OnboardingPages.cpp"/>
        <source>Quiblyへようこそ！</source>
        <translation>Welcome to Quibly!</translation>
    </message>
    <message>
        <location filename="../src/screens/onboarding/OnboardingPages.cpp"/>
        <source>Super / Alt / Shift にも変更可能</source>
        <translation>You can also use Super / Alt / Shift</translation>
    </message>
    <message>
        <location filename="../src/screens/onboarding/OnboardingPages.cpp"/>
        <source>さっそく使ってみましょう</source>
        <translation>Let's try it out</translation>
    </message>
    <message>
        <location filename="../src/screens/onboarding/OnboardingPages.cpp"/>
        <source>ショートカットキー</source>
        <translation>Shortcut Key</translation>
    </message>
    <message>
        <location filename="../src/screens/onboarding/OnboardingPages.cpp"/>
        <source>メッセージを選択して
Controlキーを2回押してください</source>
        <translation>Select a message and
press the Control key twice</translation>
    </message>
    <message>
        <location filename="../src/screens/onboarding/OnboardingPages.cpp"/>
        <source>メール・Slack・LINE・Teamsなど
あらゆるメッセージに対応</source>
        <translation>Works with every message:
e-mail, Slack, LINE, Teams and more</translation>
    </message>
    <message>
        <location filename="../src/screens/onboarding/OnboardingPages.cpp"/>
        <source>使い方は3ステップ</source>
        <translation>Three Steps to Use It</translation>
    </message>
    <message>
        <location filename="../src/screens/onboarding/OnboardingPages.cpp"/>
        <source>準備完了！</source>
        <translation>All Set!</translation>
    </message>
    <message>
        <location filename="../src/screens/onboarding/OnboardingPages.cpp"/>
        <source>約1分で完了</source>
        <translation>Takes about 1 minute</translation>
    </message>
    <message>
        <location filename="../src/screens/onboarding/OnboardingView.cpp"/>
        <source>スキップ</source>
        <translation>Skip</translation>
    </message>
    <message>
        <location filename="../src/screens/onboarding/OnboardingView.cpp"/>
        <source>始める</source>
        <translation>Get Started</translation>
    </message>
    <message>
        <location filename="../src/screens/onboarding/OnboardingView.cpp"/>
        <source>戻る</source>
        <translation>Back</translation>
    </message>
    <message>
        <location filename="../src/screens/onboarding/OnboardingView.cpp"/>
        <source>次へ</source>
        <translation>Next</translation>
    </message>
    <message>
        <location filename="../src/screens/onboarding/OnboardingView.cpp"/>
        <source>閉じる</source>
        <translation>Close</translation>
    </message>
    <message>
        <location filename="../src/screens/permissions/PermissionRequestRow.cpp"/>
        <source>許可する</source>
        <translation>Grant</translation>
    </message>
    <message>
        <location filename="../src/screens/permissions/PermissionRequestView.cpp"/>
        <source>Quiblyを使用するには以下の権限が必要です</source>
        <translation>Quibly needs the following permissions</translation>
    </message>
    <message>
        <location filename="../src/screens/permissions/PermissionRequestView.cpp"/>
        <source>Waylandセッションでは、Quiblyはキー入力を監視できません。Xorg（X11）セッションでログインしてください。</source>
        <translation>Quibly cannot watch keys in a Wayland session. Please log in to an Xorg (X11) session.</translation>
    </message>
    <message>
        <location filename="../src/screens/permissions/PermissionRequestView.cpp"/>
        <source>アクセシビリティ</source>
        <translation>Accessibility</translation>
    </message>
    <message>
        <location filename="../src/screens/permissions/PermissionRequestView.cpp"/>
        <source>アクセシビリティの設定を開きました。「支援技術」をオンにしてから「権限を確認」を押してください。</source>
        <translation>The accessibility settings are open. Turn on assistive technologies, then press Check Permissions.</translation>
    </message>
    <message>
        <location filename="../src/screens/permissions/PermissionRequestView.cpp"/>
        <source>アクセシビリティを有効にしました。すでに起動しているアプリは、再起動すると選択したテキストを読み取れるようになります。</source>
        <translation>Accessibility is on. Restart applications that were already running so that Quibly can read their selected text.</translation>
    </message>
    <message>
        <location filename="../src/screens/permissions/PermissionRequestView.cpp"/>
        <source>デスクトップの設定で「アクセシビリティ」（支援技術）をオンにしてから、「権限を確認」を押してください。</source>
        <translation>Turn on Accessibility (assistive technologies) in your desktop's settings, then press Check Permissions.</translation>
    </message>
    <message>
        <location filename="../src/screens/permissions/PermissionRequestView.cpp"/>
        <source>完了</source>
        <translation>Done</translation>
    </message>
    <message>
        <location filename="../src/screens/permissions/PermissionRequestView.cpp"/>
        <source>後で設定する</source>
        <translation>Set Up Later</translation>
    </message>
    <message>
        <location filename="../src/screens/permissions/PermissionRequestView.cpp"/>
        <source>権限の設定</source>
        <translation>Permission Settings</translation>
    </message>
    <message>
        <location filename="../src/screens/permissions/PermissionRequestView.cpp"/>
        <source>権限を確認</source>
        <translation>Check Permissions</translation>
    </message>
    <message>
        <location filename="../src/screens/permissions/PermissionRequestView.cpp"/>
        <source>通知</source>
        <translation>Notifications</translation>
    </message>
    <message>
        <location filename="../src/screens/permissions/PermissionsSettingsView.cpp"/>
        <source>すべての許可が有効になっている必要があります。許可が無効の場合、一部の機能が正しく動作しません。</source>
        <translation>All permissions must be enabled. Some features may not work correctly if permissions are disabled.</translation>
    </message>
    <message>
        <location filename="../src/screens/permissions/PermissionsSettingsView.cpp"/>
        <source>アクセシビリティの設定を開きました。「支援技術」をオンにしてから「ステータスを更新」を押してください。</source>
        <translation>The accessibility settings are open. Turn on assistive technologies, then press Refresh Status.</translation>
    </message>
    <message>
        <location filename="../src/screens/permissions/PermissionsSettingsView.cpp"/>
        <source>ステータスを更新</source>
        <translation>Refresh Status</translation>
    </message>
    <message>
        <location filename="../src/screens/permissions/PermissionsSettingsView.cpp"/>
        <source>デスクトップの設定で「アクセシビリティ」（支援技術）をオンにしてから、「ステータスを更新」を押してください。</source>
        <translation>Turn on accessibility (assistive technologies) in your desktop settings, then press Refresh Status.</translation>
    </message>
    <message>
        <location filename="../src/screens/permissions/PermissionsSettingsView.cpp"/>
        <source>必要な許可</source>
        <translation>Required Permissions</translation>
    </message>
    <message>
        <location filename="../src/screens/permissions/PermissionsSettingsView.cpp"/>
        <source>生成完了の通知を表示するために必要です</source>
        <translation>Required for showing generation completion notifications</translation>
    </message>
    <message>
        <location filename="../src/screens/permissions/PermissionsSettingsView.cpp"/>
        <source>選択テキストの取得とキー入力の送信に必要です</source>
        <translation>Required for getting selected text and sending keystrokes</translation>
    </message>
    <message>
        <location filename="../src/screens/permissions/PermissionsTabRow.cpp"/>
        <source>許可済み</source>
        <translation>Granted</translation>
    </message>
    <message>
        <location filename="../src/screens/settings/FeedbackSettingsView.cpp"/>
        <source>いただいたご意見はサービス改善の参考にさせていただきます</source>
        <translation>Your feedback helps us improve the service</translation>
    </message>
    <message>
        <location filename="../src/screens/settings/FeedbackSettingsView.cpp"/>
        <source>お問い合わせの種類</source>
        <translation>Inquiry Type</translation>
    </message>
    <message>
        <location filename="../src/screens/settings/FeedbackSettingsView.cpp"/>
        <source>できるだけ具体的にお書きください</source>
        <translation>Please be as specific as possible</translation>
    </message>
    <message>
        <location filename="../src/screens/settings/FeedbackSettingsView.cpp"/>
        <source>内容</source>
        <translation>Message</translation>
    </message>
    <message>
        <location filename="../src/screens/settings/FeedbackSettingsView.cpp"/>
        <source>種類</source>
        <translation>Type</translation>
    </message>
    <message>
        <location filename="../src/screens/settings/FeedbackSettingsView.cpp"/>
        <source>送信しました。ご意見ありがとうございます！</source>
        <translation>Sent. Thank you for your feedback!</translation>
    </message>
    <message>
        <location filename="../src/screens/settings/FeedbackSettingsView.cpp"/>
        <source>送信する</source>
        <translation>Send</translation>
    </message>
    <message>
        <location filename="../src/screens/settings/FeedbackSettingsView.cpp"/>
        <source>送信中...</source>
        <translation>Sending...</translation>
    </message>
    <message>
        <location filename="../src/screens/settings/general/AccountSection.cpp"/>
        <source>アカウント</source>
        <translation>Account</translation>
    </message>
    <message>
        <location filename="../src/screens/settings/general/AccountSection.cpp"/>
        <source>チュートリアルを再表示</source>
        <translation>Show Tutorial Again</translation>
    </message>
    <message>
        <location filename="../src/screens/settings/general/AccountSection.cpp"/>
        <source>プライバシーポリシー</source>
        <translation>Privacy Policy</translation>
    </message>
    <message>
        <location filename="../src/screens/settings/general/AccountSection.cpp"/>
        <source>ヘルプ</source>
        <translation>Help</translation>
    </message>
    <message>
        <location filename="../src/screens/settings/general/AccountSection.cpp"/>
        <source>ログイン中</source>
        <translation>Logged in</translation>
    </message>
    <message>
        <location filename="../src/screens/settings/general/AccountSection.cpp"/>
        <source>使い方を再確認できます</source>
        <translation>Review how to use Quibly</translation>
    </message>
    <message>
        <location filename="../src/screens/settings/general/AccountSection.cpp"/>
        <source>法的情報</source>
        <translation>Legal</translation>
    </message>
    <message>
        <location filename="../src/screens/settings/general/PromptEditorSection.cpp"/>
        <source>AIへの追加指示を入力できます。例：「絵文字を使って」「簡潔に返信して」など</source>
        <translation>Enter additional instructions for AI. E.g.: &quot;Use emojis&quot;, &quot;Reply briefly&quot;</translation>
    </message>
    <message>
        <location filename="../src/screens/settings/general/PromptEditorSection.cpp"/>
        <source>カスタムプロンプト</source>
        <translation>Custom Prompt</translation>
    </message>
    <message>
        <location filename="../src/screens/settings/general/ReplySettingsNames.cpp"/>
        <source>あなたの名前</source>
        <translation>Your Name</translation>
    </message>
    <message>
        <location filename="../src/screens/settings/general/ReplySettingsNames.cpp"/>
        <source>チャット相手とあなたを区別するために使用します。AIが「〇〇さん」のように呼びかける際に参照されます。</source>
        <translation>Used to distinguish you from chat partners. Referenced when AI addresses you by name.</translation>
    </message>
    <message>
        <location filename="../src/screens/settings/general/ReplySettingsNames.cpp"/>
        <source>名前を入力</source>
        <translation>Enter name</translation>
    </message>
    <message>
        <location filename="../src/screens/settings/general/ReplySettingsNames.cpp"/>
        <source>追加</source>
        <translation>Add</translation>
    </message>
    <message>
        <location filename="../src/screens/settings/general/ReplySettingsPickers.cpp"/>
        <source>トーン</source>
        <translation>Tone</translation>
    </message>
    <message>
        <location filename="../src/screens/settings/general/ReplySettingsPickers.cpp"/>
        <source>表示言語</source>
        <translation>Display Language</translation>
    </message>
    <message>
        <location filename="../src/screens/settings/general/ReplySettingsPickers.cpp"/>
        <source>言語</source>
        <translation>Language</translation>
    </message>
    <message>
        <location filename="../src/screens/settings/general/ReplySettingsPickers.cpp"/>
        <source>返信のトーン</source>
        <translation>Reply Tone</translation>
    </message>
    <message>
        <location filename="../src/screens/settings/general/SoundSettingsSection.cpp"/>
        <source>サウンド</source>
        <translation>Sound</translation>
    </message>
    <message>
        <location filename="../src/screens/settings/general/SoundSettingsSection.cpp"/>
        <source>サウンドの種類</source>
        <translation>Sound Type</translation>
    </message>
    <message>
        <location filename="../src/screens/settings/general/SoundSettingsSection.cpp"/>
        <source>サウンドをプレビュー再生</source>
        <translation>Play a preview of the sound</translation>
    </message>
    <message>
        <location filename="../src/screens/settings/general/SoundSettingsSection.cpp"/>
        <source>バックグラウンドで作業中でも完了に気づけます</source>
        <translation>Know when a reply is ready even while you work in another app</translation>
    </message>
    <message>
        <location filename="../src/screens/settings/general/SoundSettingsSection.cpp"/>
        <source>生成完了時にサウンドを鳴らす</source>
        <translation>Play a sound when a reply is ready</translation>
    </message>
    <message>
        <location filename="../src/screens/settings/general/ToneHelpButton.cpp"/>
        <source>トーンの説明</source>
        <translation>About the Tones</translation>
    </message>
    <message>
        <location filename="../src/screens/settings/general/UpdateSettingsSection.cpp"/>
        <source>アップデート</source>
        <translation>Updates</translation>
    </message>
    <message>
        <location filename="../src/screens/settings/general/UpdateSettingsSection.cpp"/>
        <source>アップデートを確認</source>
        <translation>Check for Updates</translation>
    </message>
    <message>
        <location filename="../src/screens/settings/general/UpdateSettingsSection.cpp"/>
        <source>最終チェック</source>
        <translation>Last checked</translation>
    </message>
    <message>
        <location filename="../src/screens/settings/general/UpdateSettingsSection.cpp"/>
        <source>現在のバージョン</source>
        <translation>Current version</translation>
    </message>
    <message>
        <location filename="../src/screens/settings/general/UpdateSettingsSection.cpp"/>
        <source>自動的にアップデートを確認</source>
        <translation>Automatically check for updates</translation>
    </message>
    <message>
        <location filename="../src/screens/settings/shortcuts/ShortcutSettingsView.cpp"/>
        <source> × 2回</source>
        <translation> × 2</translation>
    </message>
    <message>
        <location filename="../src/screens/settings/shortcuts/ShortcutSettingsView.cpp"/>
        <source>1. 返信したいメッセージをコピー</source>
        <translation>1. Copy the message you want to reply to</translation>
    </message>
    <message>
        <location filename="../src/screens/settings/shortcuts/ShortcutSettingsView.cpp"/>
        <source>3. 返信が自動生成されクリップボードにコピーされます</source>
        <translation>3. Reply is auto-generated and copied to clipboard</translation>
    </message>
    <message>
        <location filename="../src/screens/settings/shortcuts/ShortcutSettingsView.cpp"/>
        <source>ダブルタップショートカット</source>
        <translation>Double-tap Shortcut</translation>
    </message>
    <message>
        <location filename="../src/screens/settings/shortcuts/ShortcutSettingsView.cpp"/>
        <source>トリガーキー</source>
        <translation>Trigger Key</translation>
    </message>
    <message>
        <location filename="../src/screens/settings/shortcuts/ShortcutSettingsView.cpp"/>
        <source>使い方</source>
        <translation>How to Use</translation>
    </message>
    <message>
        <location filename="../src/screens/settings/shortcuts/ShortcutSettingsView.cpp"/>
        <source>動作イメージ</source>
        <translation>How It Works</translation>
    </message>
    <message>
        <location filename="../src/screens/settings/shortcuts/ShortcutSettingsView.cpp"/>
        <source>現在のショートカット</source>
        <translation>Current Shortcut</translation>
    </message>
    <message>
        <location filename="../src/screens/settings/shortcuts/ShortcutSettingsView.cpp"/>
        <source>選択したキーを素早く2回押すと、クリップボードの内容から返信を自動生成します</source>
        <translation>Quickly press the selected key twice to auto-generate a reply from clipboard content</translation>
    </message>
    <message>
        <location filename="../src/screens/team/CreateTeamView.cpp"/>
        <source>チームを作成</source>
        <translation>Create Team</translation>
    </message>
    <message>
        <location filename="../src/screens/team/CreateTeamView.cpp"/>
        <source>チーム名</source>
        <translation>Team name</translation>
    </message>
    <message>
        <location filename="../src/screens/team/CreateTeamView.cpp"/>
        <source>チーム名を入力</source>
        <translation>Enter team name</translation>
    </message>
    <message>
        <location filename="../src/screens/team/DissolveTeamView.cpp"/>
        <source>この操作は取り消せません。
全メンバーに解散通知メールが送信されます。</source>
        <translation>This cannot be undone.
Every member will receive a notice email about the dissolution.</translation>
    </message>
    <message>
        <location filename="../src/screens/team/DissolveTeamView.cpp"/>
        <source>チームを解散</source>
        <translation>Dissolve Team</translation>
    </message>
    <message>
        <location filename="../src/screens/team/DissolveTeamView.cpp"/>
        <source>チームを解散しました</source>
        <translation>Team dissolved</translation>
    </message>
    <message>
        <location filename="../src/screens/team/DissolveTeamView.cpp"/>
        <source>チームを解散しました。解散通知メールが全メンバーに送信されたかどうかは確認できませんでした。</source>
        <translation>The team was dissolved. Whether every member was sent a notice email could not be confirmed.</translation>
    </message>
    <message>
        <location filename="../src/screens/team/DissolveTeamView.cpp"/>
        <source>チームを解散しますか？</source>
        <translation>Dissolve the team?</translation>
    </message>
    <message>
        <location filename="../src/screens/team/DissolveTeamView.cpp"/>
        <source>チームを解散すると、全メンバーに解散通知メールが送信されます。</source>
        <translation>Dissolving the team sends a notice email to every member.</translation>
    </message>
    <message>
        <location filename="../src/screens/team/DissolveTeamView.cpp"/>
        <source>全メンバーに解散通知メールを送信しました。</source>
        <translation>A notice email has been sent to every member.</translation>
    </message>
    <message>
        <location filename="../src/screens/team/DissolveTeamView.cpp"/>
        <source>次のメンバーには解散通知メールを送信できませんでした:
</source>
        <translation>No notice email could be sent to these members:
</translation>
    </message>
    <message>
        <location filename="../src/screens/team/DissolveTeamView.cpp"/>
        <source>解散する</source>
        <translation>Dissolve</translation>
    </message>
    <message>
        <location filename="../src/screens/team/InvitationRow.cpp"/>
        <source>この招待は期限切れです。管理者に新しい招待を依頼してください。</source>
        <translation>This invitation has expired. Ask the team's administrator for a new one.</translation>
    </message>
    <message>
        <location filename="../src/screens/team/InvitationRow.cpp"/>
        <source>チームID: </source>
        <translation>Team ID: </translation>
    </message>
    <message>
        <location filename="../src/screens/team/InvitationRow.cpp"/>
        <source>承諾</source>
        <translation>Accept</translation>
    </message>
    <message>
        <location filename="../src/screens/team/InvitationRow.cpp"/>
        <source>辞退</source>
        <translation>Decline</translation>
    </message>
    <message>
        <location filename="../src/screens/team/LeaveTeamView.cpp"/>
        <source>チームを退出</source>
        <translation>Leave Team</translation>
    </message>
    <message>
        <location filename="../src/screens/team/LeaveTeamView.cpp"/>
        <source>本当にチームを退出しますか？</source>
        <translation>Are you sure you want to leave the team?</translation>
    </message>
    <message>
        <location filename="../src/screens/team/MemberRow.cpp"/>
        <source>あなた</source>
        <translation>You</translation>
    </message>
    <message>
        <location filename="../src/screens/team/MemberRow.cpp"/>
        <source>メンバーに降格</source>
        <translation>Demote to Member</translation>
    </message>
    <message>
        <location filename="../src/screens/team/MemberRow.cpp"/>
        <source>メンバーの操作</source>
        <translation>Member actions</translation>
    </message>
    <message>
        <location filename="../src/screens/team/MemberRow.cpp"/>
        <source>メンバーを削除</source>
        <translation>Remove Member</translation>
    </message>
    <message>
        <location filename="../src/screens/team/MemberRow.cpp"/>
        <source>管理者に昇格</source>
        <translation>Promote to Admin</translation>
    </message>
    <message>
        <location filename="../src/screens/team/MemberRow.cpp"/>
        <source>読み込み中...</source>
        <translation>Loading...</translation>
    </message>
    <message>
        <location filename="../src/screens/team/NoTeamView.cpp"/>
        <source>チームに所属していません。新しいチームを作成するか、招待を待ってください。</source>
        <translation>You are not in a team. Create a new team or wait for an invitation.</translation>
    </message>
    <message>
        <location filename="../src/screens/team/PendingInvitationsView.cpp"/>
        <source>受信した招待</source>
        <translation>Pending Invitations</translation>
    </message>
    <message>
        <location filename="../src/screens/team/RankingRow.cpp"/>
        <source>回</source>
        <translation>times</translation>
    </message>
    <message>
        <location filename="../src/screens/team/TeamConfirmation.cpp"/>
        <source>キャンセル</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <location filename="../src/screens/team/TeamCustomPromptView.cpp"/>
        <source>(プロンプトなし)</source>
        <translation>(no prompt)</translation>
    </message>
    <message>
        <location filename="../src/screens/team/TeamCustomPromptView.cpp"/>
        <source>この内容を読み込む</source>
        <translation>Load this prompt</translation>
    </message>
    <message>
        <location filename="../src/screens/team/TeamCustomPromptView.cpp"/>
        <source>ほかの管理者がチームのプロンプトを変更しました。入力中の内容は残してあります。保存すると、次の内容が置き換えられます:</source>
        <translation>Another administrator changed the team prompt. Your text is kept; saving replaces:</translation>
    </message>
    <message>
        <location filename="../src/screens/team/TeamCustomPromptView.cpp"/>
        <source>チームカスタムプロンプト</source>
        <translation>Team Custom Prompt</translation>
    </message>
    <message>
        <location filename="../src/screens/team/TeamCustomPromptView.cpp"/>
        <source>チーム全体で共有されるプロンプトです。管理者のみ編集可能です。</source>
        <translation>Prompt shared by the entire team. Only admins can edit.</translation>
    </message>
    <message>
        <location filename="../src/screens/team/TeamCustomPromptView.cpp"/>
        <source>保存</source>
        <translation>Save</translation>
    </message>
    <message>
        <location filename="../src/screens/team/TeamInfoView.cpp"/>
        <source>あなたの役割</source>
        <translation>Your Role</translation>
    </message>
    <message>
        <location filename="../src/screens/team/TeamInfoView.cpp"/>
        <source>チーム名</source>
        <comment>caption</comment>
        <translation>Team Name</translation>
    </message>
    <message>
        <location filename="../src/screens/team/TeamInfoView.cpp"/>
        <source>チーム名を変更</source>
        <translation>Rename team</translation>
    </message>
    <message>
        <location filename="../src/screens/team/TeamInfoView.cpp"/>
        <source>チーム情報</source>
        <translation>Team Information</translation>
    </message>
    <message>
        <location filename="../src/screens/team/TeamInfoView.cpp"/>
        <source>メンバー</source>
        <comment>heading</comment>
        <translation>Members</translation>
    </message>
    <message>
        <location filename="../src/screens/team/TeamInviteView.cpp"/>
        <source>メンバーを招待</source>
        <translation>Invite Member</translation>
    </message>
    <message>
        <location filename="../src/screens/team/TeamInviteView.cpp"/>
        <source>メールアドレスを入力</source>
        <translation>Enter email address</translation>
    </message>
    <message>
        <location filename="../src/screens/team/TeamInviteView.cpp"/>
        <source>役割:</source>
        <translation>Role:</translation>
    </message>
    <message>
        <location filename="../src/screens/team/TeamInviteView.cpp"/>
        <source>招待するメールアドレス</source>
        <translation>Email address to invite</translation>
    </message>
    <message>
        <location filename="../src/screens/team/TeamInviteView.cpp"/>
        <source>招待を送信</source>
        <translation>Send Invitation</translation>
    </message>
    <message>
        <location filename="../src/screens/team/TeamInviteView.cpp"/>
        <source>招待を送信しました</source>
        <translation>Invitation sent</translation>
    </message>
    <message>
        <location filename="../src/screens/team/TeamInviteView.cpp"/>
        <source>招待メールを送信しました。招待されたユーザーがアプリにログインすると、招待が表示されます。</source>
        <translation>Invitation email has been sent. The invitation will appear when the invited user logs into the app.</translation>
    </message>
    <message>
        <location filename="../src/screens/team/TeamInviteView.cpp"/>
        <source>💡 管理者はメンバーの招待・削除、チーム設定の変更ができます</source>
        <translation>💡 Admins can invite and remove members and change team settings</translation>
    </message>
    <message>
        <location filename="../src/screens/team/TeamLogoFile.cpp"/>
        <source>ファイルの読み込みに失敗しました</source>
        <translation>Could not read the file</translation>
    </message>
    <message>
        <location filename="../src/screens/team/TeamLogoFile.cpp"/>
        <source>画像のサイズが大きすぎます（8000×8000 ピクセルまで）</source>
        <translation>The image is too large (up to 8000×8000 pixels)</translation>
    </message>
    <message>
        <location filename="../src/screens/team/TeamLogoFile.cpp"/>
        <source>画像の変換に失敗しました</source>
        <translation>Could not convert the image</translation>
    </message>
    <message>
        <location filename="../src/screens/team/TeamLogoFile.cpp"/>
        <source>画像ファイルが大きすぎます（20 MB まで）</source>
        <translation>The image file is too large (up to 20 MB)</translation>
    </message>
    <message>
        <location filename="../src/screens/team/TeamLogoFile.cpp"/>
        <source>画像ファイルを読み込めませんでした</source>
        <translation>Could not read the image file</translation>
    </message>
    <message>
        <location filename="../src/screens/team/TeamLogoView.cpp"/>
        <source>チームロゴ</source>
        <translation>Team Logo</translation>
    </message>
    <message>
        <location filename="../src/screens/team/TeamLogoView.cpp"/>
        <source>チームロゴを削除します。この操作は取り消せません。</source>
        <translation>The team logo will be deleted. This cannot be undone.</translation>
    </message>
    <message>
        <location filename="../src/screens/team/TeamLogoView.cpp"/>
        <source>ロゴの変更は管理者のみ可能です</source>
        <translation>Only admins can change the logo</translation>
    </message>
    <message>
        <location filename="../src/screens/team/TeamLogoView.cpp"/>
        <source>ロゴを削除しますか？</source>
        <translation>Delete the logo?</translation>
    </message>
    <message>
        <location filename="../src/screens/team/TeamLogoView.cpp"/>
        <source>ロゴを変更</source>
        <translation>Change Logo</translation>
    </message>
    <message>
        <location filename="../src/screens/team/TeamLogoView.cpp"/>
        <source>ロゴを設定</source>
        <translation>Set Logo</translation>
    </message>
    <message>
        <location filename="../src/screens/team/TeamLogoView.cpp"/>
        <source>ロゴ画像を選択</source>
        <translation>Choose a Logo Image</translation>
    </message>
    <message>
        <location filename="../src/screens/team/TeamLogoView.cpp"/>
        <source>削除</source>
        <translation>Delete</translation>
    </message>
    <message>
        <location filename="../src/screens/team/TeamLogoView.cpp"/>
        <source>推奨: 正方形の画像（256×256px以上）</source>
        <translation>Recommended: a square image (256×256px or larger)</translation>
    </message>
    <message>
        <location filename="../src/screens/team/TeamLogoView.cpp"/>
        <source>画像</source>
        <translation>Images</translation>
    </message>
    <message>
        <location filename="../src/screens/team/TeamStatusScreens.cpp"/>
        <source>チーム機能を使用するにはログインしてください</source>
        <translation>Log in to use team features</translation>
    </message>
    <message>
        <location filename="../src/screens/team/TeamUsageStats.cpp"/>
        <source>/%1人</source>
        <translation>/%1 people</translation>
    </message>
    <message>
        <location filename="../src/screens/team/TeamUsageStats.cpp"/>
        <source>アクティブ</source>
        <translation>Active</translation>
    </message>
    <message>
        <location filename="../src/screens/team/TeamUsageStats.cpp"/>
        <source>合計利用回数</source>
        <translation>Total Uses</translation>
    </message>
    <message>
        <location filename="../src/screens/team/TeamUsageStats.cpp"/>
        <source>回/人</source>
        <translation>uses/person</translation>
    </message>
    <message>
        <location filename="../src/screens/team/TeamUsageStats.cpp"/>
        <source>平均利用回数</source>
        <translation>Average Uses</translation>
    </message>
    <message>
        <location filename="../src/screens/team/TeamUsageStats.cpp"/>
        <source>最多利用</source>
        <translation>Most Uses</translation>
    </message>
    <message>
        <location filename="../src/screens/team/TeamUsageStatsView.cpp"/>
        <source>メンバーがいません</source>
        <translation>No members</translation>
    </message>
    <message>
        <location filename="../src/screens/team/TeamUsageStatsView.cpp"/>
        <source>メンバー別利用回数</source>
        <translation>Uses by Member</translation>
    </message>
    <message>
        <location filename="../src/screens/team/TeamUsageStatsView.cpp"/>
        <source>利用ランキング</source>
        <translation>Usage Ranking</translation>
    </message>
    <message>
        <location filename="../src/screens/team/TeamUsageStatsView.cpp"/>
        <source>利用統計</source>
        <translation>Usage Statistics</translation>
    </message>
    <message>
        <location filename="../src/screens/team/UsageChart.cpp"/>
        <source>利用回数</source>
        <translation>Uses</translation>
    </message>
    <message>
        <location filename="../src/services/AuthService.cpp"/>
        <source>このアカウントは無効化されています</source>
        <translation>This account has been disabled</translation>
    </message>
    <message>
        <location filename="../src/services/AuthService.cpp"/>
        <source>このメールアドレスは既に使用されています</source>
        <translation>This e-mail address is already in use</translation>
    </message>
    <message>
        <location filename="../src/services/AuthService.cpp"/>
        <source>このメールアドレスは登録されていません</source>
        <translation>This e-mail address is not registered</translation>
    </message>
    <message>
        <location filename="../src/services/AuthService.cpp"/>
        <source>しばらく時間をおいてから再度お試しください</source>
        <translation>Please wait a while and try again</translation>
    </message>
    <message>
        <location filename="../src/services/AuthService.cpp"/>
        <source>エラーが発生しました: </source>
        <translation>An error occurred: </translation>
    </message>
    <message>
        <location filename="../src/services/AuthService.cpp"/>
        <source>ネットワーク接続を確認してください</source>
        <translation>Please check your network connection</translation>
    </message>
    <message>
        <location filename="../src/services/AuthService.cpp"/>
        <source>サーバーの証明書が信頼されていません。管理者に確認してください</source>
        <translation>The server&apos;s certificate is not trusted. Ask your administrator.</translation>
    </message>
    <message>
        <location filename="../src/services/AuthService.cpp"/>
        <source>パスワードが間違っています</source>
        <translation>The password is incorrect</translation>
    </message>
    <message>
        <location filename="../src/services/AuthService.cpp"/>
        <source>パスワードは6文字以上で入力してください</source>
        <translation>Please enter a password of at least 6 characters</translation>
    </message>
    <message>
        <location filename="../src/services/AuthService.cpp"/>
        <source>メールアドレスの形式が正しくありません</source>
        <translation>The e-mail address is not valid</translation>
    </message>
    <message>
        <location filename="../src/services/AuthService.cpp"/>
        <source>ログアウト</source>
        <translation>Log Out</translation>
    </message>
    <message>
        <location filename="../src/services/AuthService.cpp"/>
        <source>ログアウトに失敗しました</source>
        <translation>Could not log out</translation>
    </message>
    <message>
        <location filename="../src/services/FeedbackService.cpp"/>
        <source>ログインが必要です</source>
        <translation>Login Required</translation>
    </message>
    <message>
        <location filename="../src/services/FeedbackService.cpp"/>
        <source>内容は%1文字以内で入力してください</source>
        <translation>Please keep the message within %1 characters</translation>
    </message>
    <message>
        <location filename="../src/services/FeedbackService.cpp"/>
        <source>内容を入力してください</source>
        <translation>Please enter a message</translation>
    </message>
    <message>
        <location filename="../src/services/FeedbackService.cpp"/>
        <source>送信に失敗しました。しばらく経ってから再度お試しください。</source>
        <translation>Could not send. Please try again later.</translation>
    </message>
    <message>
        <location filename="../src/services/InvitationError.cpp"/>
        <source>%1は既にチームのメンバーです</source>
        <translation>%1 is already a member of the team</translation>
    </message>
    <message>
        <location filename="../src/services/InvitationError.cpp"/>
        <source>この招待は期限切れです</source>
        <translation>This invitation has expired</translation>
    </message>
    <message>
        <location filename="../src/services/InvitationError.cpp"/>
        <source>メールアドレスの確認が済んでいません。確認メールを送信しましたので、メール内のリンクを開いてから、もう一度お試しください。</source>
        <translation>Your e-mail address is not confirmed yet. We sent you a confirmation e-mail: open its link, then try again.</translation>
    </message>
    <message>
        <location filename="../src/services/InvitationError.cpp"/>
        <source>ユーザーデータがありません</source>
        <translation>No user data</translation>
    </message>
    <message>
        <location filename="../src/services/InvitationError.cpp"/>
        <source>既にこのチームのメンバーです。</source>
        <translation>You are already a member of this team.</translation>
    </message>
    <message>
        <location filename="../src/services/InvitationError.cpp"/>
        <source>既に招待済みです</source>
        <translation>Already invited</translation>
    </message>
    <message>
        <location filename="../src/services/InvitationError.cpp"/>
        <source>現在別のチームに所属しています。退出してから再度お試しください。</source>
        <translation>You belong to another team. Leave it, then try again.</translation>
    </message>
    <message>
        <location filename="../src/services/InvitationError.cpp"/>
        <source>管理者権限が必要です</source>
        <translation>Administrator rights are required</translation>
    </message>
    <message>
        <location filename="../src/services/InvitationError.cpp"/>
        <source>自分自身を招待することはできません</source>
        <translation>You cannot invite yourself</translation>
    </message>
    <message>
        <location filename="../src/services/ServiceErrorText.cpp"/>
        <source>この操作を行う権限がありません</source>
        <translation>You do not have permission to do this</translation>
    </message>
    <message>
        <location filename="../src/services/ServiceErrorText.cpp"/>
        <source>エラーが発生しました。しばらくしてから再度お試しください。</source>
        <translation>An error occurred. Please try again later.</translation>
    </message>
    <message>
        <location filename="../src/services/ServiceErrorText.cpp"/>
        <source>サーバーに接続できません。しばらくしてから再度お試しください。</source>
        <translation>Cannot reach the server. Please try again later.</translation>
    </message>
    <message>
        <location filename="../src/services/ServiceErrorText.cpp"/>
        <source>一定時間内に送信できる上限に達しました。しばらくしてから再度お試しください。</source>
        <translation>The limit for this period has been reached. Please try again later.</translation>
    </message>
    <message>
        <location filename="../src/services/ServiceErrorText.cpp"/>
        <source>対象のデータが見つかりません</source>
        <translation>The item was not found</translation>
    </message>
    <message>
        <location filename="../src/services/StripeServiceError.cpp"/>
        <source>サーバーからの応答が不正です</source>
        <translation>The server sent an invalid response</translation>
    </message>
    <message>
        <location filename="../src/services/TeamError.cpp"/>
        <source>チームに所属していません</source>
        <translation>You are not in a team</translation>
    </message>
    <message>
        <location filename="../src/services/TeamError.cpp"/>
        <source>チームを解散できるのはチームを作成した管理者のみです</source>
        <translation>Only the administrator who created the team can dissolve it</translation>
    </message>
    <message>
        <location filename="../src/services/TeamError.cpp"/>
        <source>チーム名を入力してください</source>
        <translation>Please enter a team name</translation>
    </message>
    <message>
        <location filename="../src/services/TeamError.cpp"/>
        <source>対象のユーザーは管理者ではありません</source>
        <translation>That user is not an administrator</translation>
    </message>
    <message>
        <location filename="../src/services/TeamError.cpp"/>
        <source>既にチームに所属しています。現在のチームを退出してから作成してください。</source>
        <translation>You are already in a team. Leave your current team before creating one.</translation>
    </message>
    <message>
        <location filename="../src/services/TeamError.cpp"/>
        <source>最後の管理者は退出できません。他のメンバーを管理者に昇格させてください。</source>
        <translation>The last administrator cannot leave. Make another member an administrator first.</translation>
    </message>
    <message>
        <location filename="../src/services/TeamError.cpp"/>
        <source>最後の管理者は降格できません。チームには最低1人の管理者が必要です。</source>
        <translation>The last administrator cannot be demoted. A team needs at least one administrator.</translation>
    </message>
    <message>
        <location filename="../src/services/TeamError.cpp"/>
        <source>自分自身を削除することはできません。「チームを退出」を使用してください。</source>
        <translation>You cannot remove yourself. Use Leave Team instead.</translation>
    </message>
    <message>
        <location filename="../src/services/UserServiceError.cpp"/>
        <source>更新に失敗しました</source>
        <translation>The update failed</translation>
    </message>
    <message>
        <location filename="../src/ui/tone/ToneSelectionPopup.cpp"/>
        <source>Escでキャンセル</source>
        <translation>Esc to cancel</translation>
    </message>
    <message>
        <location filename="../src/ui/tone/ToneSelectionPopup.cpp"/>
        <source>トーンを選択</source>
        <translation>Select Tone</translation>
    </message>
    <message>
        <location filename="../src/ui/update/SparkleUpdaterPresenter.cpp"/>
        <source>Quibly %1 が公開されています (現在のバージョン: %2)。</source>
        <translation>Quibly %1 is available (you have %2).</translation>
    </message>
    <message>
        <location filename="../src/ui/update/SparkleUpdaterPresenter.cpp"/>
        <source>Quibly %1 は最新バージョンです。</source>
        <translation>Quibly %1 is the newest version.</translation>
    </message>
    <message>
        <location filename="../src/ui/update/SparkleUpdaterPresenter.cpp"/>
        <source>アップデートを確認できませんでした</source>
        <translation>Could not check for updates</translation>
    </message>
    <message>
        <location filename="../src/ui/update/SparkleUpdaterPresenter.cpp"/>
        <source>ダウンロードページを開く</source>
        <translation>Open Download Page</translation>
    </message>
    <message>
        <location filename="../src/ui/update/SparkleUpdaterPresenter.cpp"/>
        <source>後で</source>
        <translation>Later</translation>
    </message>
    <message>
        <location filename="../src/ui/update/SparkleUpdaterPresenter.cpp"/>
        <source>新しいバージョンがあります</source>
        <translation>A new version is available</translation>
    </message>
    <message>
        <location filename="../src/ui/update/SparkleUpdaterPresenter.cpp"/>
        <source>最新の状態です</source>
        <translation>You're up to date</translation>
    </message>
</context>
</TS>
